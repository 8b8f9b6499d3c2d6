// The SHA-256 of the record: the published test vectors, as sha256sum
// prints them.
#include "loadset/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row pairs a message with its lowercase hex digest. The rows cover the empty input, one
// block, a 56-byte message whose padding spills into a second block, a million bytes, and a NUL
// and 0xFF pair. That pair is built with a length, because a literal alone would end at the NUL.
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
        {std::string("\0\xff", 2),
         "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(trelm::loadset::Sha256::Of(row.message), row.digest)
            << row.message.size() << " bytes";
    }
}

} // namespace
