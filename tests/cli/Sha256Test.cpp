// The tool's SHA-256: the published test vectors, and every length around
// the block and padding boundaries fed whole and in pieces, against Qt's.
#include "Sha256.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <string>

namespace {

// Qt's digest as lowercase hex, the same form in which Sha256::Of and Hex are compared.
std::string QtSha256(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// The rows include the empty message and a million 'a' bytes, which spans many blocks.
TEST(Sha256, PublishedVectors) {
    struct Row {
        std::string message;
        const char* digest;
    };
    const Row rows[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(trelmctl::Sha256::Of(row.message), row.digest) << row.message.size() << " bytes";
    }
}

TEST(Sha256, PiecesAndPaddingBoundaries) {
    std::string data;
    // (i*37+11)&0xFF gives varied bytes: i=0 gives 11, i=7 gives 270&0xFF=14. Lengths 0 to 200
    // cross the 64, 128 and 192 block boundaries and the 56-byte point where padding needs an
    // extra block.
    for (int i = 0; i < 200; ++i) {
        data += static_cast<char>((i * 37 + 11) & 0xFF);
    }
    for (std::size_t length = 0; length <= data.size(); ++length) {
        const std::string message = data.substr(0, length);
        const std::string expected = QtSha256(message);
        ASSERT_EQ(trelmctl::Sha256::Of(message), expected) << length << " bytes whole";
        // Fed in pieces of 1, 7 and 63 bytes, crossing the 64-byte blocks.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{63}}) {
            trelmctl::Sha256 hash;
            // The last piece may be shorter because substr clamps its count: length 10 in pieces
            // of 7 feeds 7 bytes, then 3.
            for (std::size_t at = 0; at < length; at += piece) {
                hash.Update(std::string_view(message).substr(at, piece));
            }
            // Hex after piecewise Update must equal Of on the whole message.
            ASSERT_EQ(hash.Hex(), expected) << length << " bytes in pieces of " << piece;
        }
    }
}

} // namespace
