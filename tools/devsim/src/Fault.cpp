/*
 * Turns fault-injection rule text of the form TARGET[@WHEN]=ACTION[:ARG][+extra[:N]] into a Fault,
 * checking the command target, the occurrence ranges, each argument's bounds and whether the
 * action suits the named command. hits then decides whether the Nth occurrence (counting from 1)
 * is affected, packetNumber rewrites a packet number absolutely or by an offset, and toText
 * renders the rule back as text. parse and toText share the ActionNames table, which maps each
 * name to its action and argument rules. An empty when_ means every occurrence, and Open marks
 * both an open range end and a WrongCode with no argument.
 */
#include "devsim/Fault.h"

#include "devsim/CommandTable.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <limits>

namespace devsim {

namespace {

// Occurrence numbers are parsed with a cap of Open - 1, so this value only ever means an open end
// ("N-") or a WrongCode with no argument.
constexpr uint64_t Open = std::numeric_limits<uint64_t>::max();

// takesArgument allows ":ARG" and needsArgument requires it; truncate, for example, takes an
// argument but falls back to 1 without one.
struct ActionName {
    Fault::Action action;
    std::string_view name;
    bool takesArgument;
    bool needsArgument;
};

// The names are distinct, so the lookup in parse finds at most one entry and toText appends
// exactly one name for each action listed here.
constexpr std::array<ActionName, 17> ActionNames{{
    {Fault::Action::Nak, "nak", false, false},
    {Fault::Action::Word, "word", true, true},
    {Fault::Action::Silent, "silent", false, false},
    {Fault::Action::BadChecksum, "badsum", false, false},
    {Fault::Action::WrongCode, "wrongcode", true, false},
    {Fault::Action::Truncate, "truncate", true, false},
    {Fault::Action::Extra, "extra", true, false},
    {Fault::Action::Short, "short", true, false},
    {Fault::Action::Long, "long", true, false},
    {Fault::Action::PacketNumber, "packet", true, true},
    {Fault::Action::Repeat, "repeat", false, false},
    {Fault::Action::Status, "status", true, true},
    {Fault::Action::HangUp, "hangup", false, false},
    {Fault::Action::Delay, "delay", true, true},
    {Fault::Action::Baud, "baud", true, true},
    {Fault::Action::Flip, "flip", true, false},
    {Fault::Action::Resize, "resize", true, true},
}};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // The cast to unsigned char keeps tolower defined for bytes above 0x7F.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// A decimal or 0x-hexadecimal number no larger than max.
bool parseNumber(std::string_view text, uint64_t max, uint64_t& value) {
    // Only digits (and a-f/A-F after "0x") are accepted, so signs and spaces fail. The text "0x"
    // alone is read as decimal and fails on the 'x'.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 19) {
        return false;
    }
    value = 0;
    for (char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // The bound is checked after every digit, so "300" with max 255 fails at the third digit
        // when 30 becomes 300.
        if (value > max) {
            return false;
        }
    }
    return true;
}

// Every caller returns std::nullopt right after this and ignores the result; the message is kept
// only when error is non-null.
bool fail(std::string* error, const std::string& message) {
    if (error != nullptr) {
        *error = message;
    }
    return false;
}

// Keeps only the low 16 bits and pads to four uppercase digits, so 0x1a becomes "0x001A"; the
// 8-byte buffer fits "0xFFFF" plus its terminator.
std::string hex16(uint64_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value & 0xFFFF));
    return text;
}

} // namespace

std::optional<Fault> Fault::parse(std::string_view text, std::string* error) {
    // Copied into a string, so lhs, rhs and the other views below point into storage that outlives
    // the parse, and error messages quote the trimmed rule.
    const std::string rule(trim(text));
    const auto equals = rule.find('=');
    if (equals == std::string::npos) {
        fail(error, "fault \"" + rule + "\": expected TARGET[@WHEN]=ACTION");
        return std::nullopt;
    }
    // The split is at the first '=', so any later '=' ends up in the action text and is rejected
    // there.
    std::string_view lhs = trim(std::string_view(rule).substr(0, equals));
    std::string_view rhs = trim(std::string_view(rule).substr(equals + 1));

    Fault fault;
    std::string_view target = lhs;
    std::string_view when;
    if (const auto at = lhs.find('@'); at != std::string_view::npos) {
        target = trim(lhs.substr(0, at));
        when = trim(lhs.substr(at + 1));
        if (when.empty()) {
            fail(error, "fault \"" + rule + "\": nothing after @");
            return std::nullopt;
        }
    }

    // Target.
    if (target == "*") {
        fault.target_.reset();
    } else if (target.size() > 2 && target[0] == '0' && (target[1] == 'x' || target[1] == 'X')) {
        uint64_t code = 0;
        if (!parseNumber(target, 0xFFFF, code)) {
            fail(error, "fault \"" + rule + "\": bad command code \"" + std::string(target) + "\"");
            return std::nullopt;
        }
        fault.target_ = static_cast<uint16_t>(code);
    } else if (auto code = CommandTable::code(target)) {
        fault.target_ = *code;
    } else {
        fail(error, "fault \"" + rule + "\": unknown command \"" + std::string(target) + "\"");
        return std::nullopt;
    }

    // Occurrences.
    bool every = when.empty();
    while (!when.empty()) {
        const auto comma = when.find(',');
        std::string_view item = trim(when.substr(0, comma));
        // Moves to the text after the comma. An empty item such as the middle of "1,,2" fails
        // parseNumber and gets the occurrence error.
        when = comma == std::string_view::npos ? std::string_view{} : when.substr(comma + 1);
        if (item == "*") {
            every = true;
            continue;
        }
        uint64_t first = 0;
        uint64_t last = 0;
        const auto dash = item.find('-');
        // "3" gives (3,3), "3-" gives (3,Open) and "2-5" gives (2,5). "0", "5-2" or a non-number
        // fails, because counting starts at 1 and a range may not run backwards.
        bool ok = parseNumber(trim(item.substr(0, dash)), Open - 1, first) && first >= 1;
        if (ok && dash == std::string_view::npos) {
            last = first;
        } else if (ok && trim(item.substr(dash + 1)).empty()) {
            last = Open;
        } else if (ok) {
            ok = parseNumber(trim(item.substr(dash + 1)), Open - 1, last) && last >= first;
        }
        if (!ok) {
            fail(error, "fault \"" + rule + "\": bad occurrence \"" + std::string(item) +
                            "\" (use N, N-M, N- or *, counting from 1)");
            return std::nullopt;
        }
        fault.when_.emplace_back(first, last);
    }
    if (every) {
        fault.when_.clear();
    }

    // Bytes after the answer: "+extra[:N]" after the action.
    // (A "+" before a number belongs to the argument, as in packet:+1.)
    std::size_t plus = rhs.find('+');
    // Skips each '+' followed by a digit, since it belongs to an argument. In "packet:+1+extra:2"
    // the '+' at index 7 is skipped and the one at index 9 splits off "extra:2".
    while (plus != std::string_view::npos && plus + 1 < rhs.size() &&
           std::isdigit(static_cast<unsigned char>(rhs[plus + 1]))) {
        plus = rhs.find('+', plus + 1);
    }
    if (plus != std::string_view::npos) {
        const std::string_view tail = trim(rhs.substr(plus + 1));
        rhs = trim(rhs.substr(0, plus));
        const auto tailColon = tail.find(':');
        // Without ":N", one trailing byte is added. N must lie in 1..4096, and the word must be
        // "extra" in any case.
        uint64_t count = 1;
        if (lower(trim(tail.substr(0, tailColon))) != "extra" ||
            (tailColon != std::string_view::npos &&
             (!parseNumber(trim(tail.substr(tailColon + 1)), 4096, count) || count < 1))) {
            fail(error, "fault \"" + rule + "\": only +extra[:N] may follow an action");
            return std::nullopt;
        }
        fault.trailing_ = static_cast<std::size_t>(count);
    }

    // Action and argument.
    const auto colon = rhs.find(':');
    const std::string actionName = lower(trim(rhs.substr(0, colon)));
    const bool hasArgument = colon != std::string_view::npos;
    std::string_view argument = hasArgument ? trim(rhs.substr(colon + 1)) : std::string_view{};
    const ActionName* found = nullptr;
    // No break is needed because the names are unique. The action name was lowercased, so "NAK"
    // matches "nak".
    for (const ActionName& a : ActionNames) {
        if (a.name == actionName) {
            found = &a;
        }
    }
    if (found == nullptr) {
        fail(error, "fault \"" + rule + "\": unknown action \"" + actionName + "\"");
        return std::nullopt;
    }
    if (hasArgument && !found->takesArgument) {
        fail(error, "fault \"" + rule + "\": " + actionName + " takes no argument");
        return std::nullopt;
    }
    if (!hasArgument && found->needsArgument) {
        fail(error, "fault \"" + rule + "\": " + actionName + " needs an argument");
        return std::nullopt;
    }
    fault.action_ = found->action;
    // These three actions reject a trailing +extra. This check runs after the table lookup, so an
    // unknown action is reported first.
    if (fault.trailing_ > 0 &&
        (fault.action_ == Action::Silent || fault.action_ == Action::HangUp ||
         fault.action_ == Action::Extra)) {
        fail(error, "fault \"" + rule + "\": +extra cannot follow " + actionName);
        return std::nullopt;
    }

    uint64_t value = 0;
    bool ok = true;
    switch (fault.action_) {
    case Action::Word:
        ok = parseNumber(argument, 0xFFFF, value);
        break;
    case Action::WrongCode:
        ok = !hasArgument || parseNumber(argument, 0xFFFF, value);
        value = hasArgument ? value : Open; // Open: the request code
        break;
    case Action::Truncate:
    case Action::Extra:
        value = 1;
        // Both default to 1, and an explicit count must be within 1..4096.
        ok = !hasArgument || (parseNumber(argument, 4096, value) && value >= 1);
        break;
    case Action::Short:
    case Action::Long:
        value = 1;
        ok = !hasArgument || (parseNumber(argument, 255, value) && value >= 1);
        break;
    case Action::PacketNumber:
        // "+N"/"-N" stores a signed offset directly in value_ (e.g. "-3" gives -3). A bare "+"
        // fails because its number part is empty.
        if (!argument.empty() && (argument[0] == '+' || argument[0] == '-')) {
            fault.relative_ = true;
            ok = parseNumber(argument.substr(1), 0xFFFF, value);
            if (argument[0] == '-') {
                fault.value_ = -static_cast<int64_t>(value);
            } else {
                fault.value_ = static_cast<int64_t>(value);
            }
        } else {
            ok = parseNumber(argument, 0xFFFF, value);
        }
        break;
    case Action::Status:
        ok = parseNumber(argument, 255, value);
        break;
    case Action::Delay:
        ok = parseNumber(argument, 600000, value);
        break;
    case Action::Baud:
        ok = parseNumber(argument, 10000000, value) && value >= 1;
        break;
    case Action::Flip:
        // With no argument, value stays 0, which is what gets stored.
        ok = !hasArgument || parseNumber(argument, 65534, value);
        break;
    case Action::Resize:
        ok = parseNumber(argument, 65535, value);
        break;
    default:
        break;
    }
    if (!ok) {
        fail(error, "fault \"" + rule + "\": bad argument \"" + std::string(argument) + "\" for " +
                        actionName);
        return std::nullopt;
    }
    // Relative packet offsets were already stored above, so only absolute values are copied here.
    if (!fault.relative_) {
        fault.value_ = value == Open ? -1 : static_cast<int64_t>(value);
    }

    // An action that cannot apply to the named command is a mistake in the
    // script; with "*" it applies where it fits.
    if (fault.target_) {
        const uint16_t code = *fault.target_;
        const std::string who = CommandTable::label(code);
        // A command that is unknown or acknowledge-only counts as having no reply frame.
        const bool replies = CommandTable::known(code) && !CommandTable::ackOnly(code);
        std::string problem;
        switch (fault.action_) {
        case Action::BadChecksum:
        case Action::WrongCode:
        case Action::Short:
        case Action::Long:
            if (!replies) {
                problem = who + " gets no reply frame";
            }
            break;
        case Action::PacketNumber:
            if (!CommandTable::dataPacket(code)) {
                problem = who + " is no data-packet request";
            }
            break;
        case Action::Repeat:
            if (code != cmd::CreateNvFileDataPacket) {
                problem = "only CREATE_NV_FILE_DATA_PACKET can be asked for again";
            }
            break;
        case Action::Status:
            if (!CommandTable::replyHasStatus(code)) {
                problem = who + "'s reply has no status byte";
            }
            break;
        case Action::Flip:
            if (code != cmd::CreateNvFileStoreFile && code != cmd::ReadNvFileDataPacket) {
                problem = "only CREATE_NV_FILE_STORE_FILE and READ_NV_FILE_DATA_PACKET carry file "
                          "data that can be changed";
            }
            break;
        case Action::Resize:
            if (code != cmd::CreateNvFileStoreFile) {
                problem = "only CREATE_NV_FILE_STORE_FILE stores a file that can change its size";
            }
            break;
        default:
            break;
        }
        if (!problem.empty()) {
            fail(error, "fault \"" + rule + "\": " + problem);
            return std::nullopt;
        }
    }
    return fault;
}

// Ranges are inclusive. With when_ {(2,2),(5,Open)}, occurrence 1 misses, 2 hits and 7 hits.
bool Fault::hits(uint64_t occurrence) const {
    if (when_.empty()) {
        return true;
    }
    for (const auto& [first, last] : when_) {
        if (occurrence >= first && occurrence <= last) {
            return true;
        }
    }
    return false;
}

uint16_t Fault::packetNumber(uint16_t real) const {
    if (relative_) {
        // The result wraps modulo 65536, so real 0 with offset -1 gives 0xFFFF.
        return static_cast<uint16_t>(static_cast<int64_t>(real) + value_);
    }
    // For an absolute rule, value_ was parsed as at most 0xFFFF, so the cast keeps it unchanged.
    return static_cast<uint16_t>(value_);
}

// Builds the text in the same order parse reads it: target, "@" ranges, "=", name, argument, then
// "+extra:N".
std::string Fault::toText() const {
    std::string text = target_ ? CommandTable::label(*target_) : std::string("*");
    if (!when_.empty()) {
        text += '@';
        bool first = true;
        for (const auto& [from, to] : when_) {
            if (!first) {
                text += ',';
            }
            first = false;
            text += std::to_string(from);
            // An open end prints as "N-" and a one-value range as plain "N", matching the forms
            // parse accepts.
            if (to == Open) {
                text += '-';
            } else if (to != from) {
                text += '-' + std::to_string(to);
            }
        }
    }
    text += '=';
    for (const ActionName& a : ActionNames) {
        if (a.action == action_) {
            text += a.name;
        }
    }
    switch (action_) {
    case Action::Word:
        text += ':' + hex16(static_cast<uint64_t>(value_));
        break;
    case Action::WrongCode:
        // A negative value_ means no argument was given, so none is printed and re-parsing gives
        // the request-code behaviour again.
        if (value_ >= 0) {
            text += ':' + hex16(static_cast<uint64_t>(value_));
        }
        break;
    case Action::PacketNumber:
        text += ':';
        if (relative_) {
            // A relative offset always carries its sign, even "+0", so re-parsing keeps it
            // relative.
            text += value_ < 0 ? '-' : '+';
            text += std::to_string(value_ < 0 ? -value_ : value_);
        } else {
            text += std::to_string(value_);
        }
        break;
    case Action::Truncate:
    case Action::Extra:
    case Action::Short:
    case Action::Long:
    case Action::Status:
    case Action::Delay:
    case Action::Baud:
    case Action::Flip:
    case Action::Resize:
        // Arguments print in decimal. A flip given without an argument prints ":0", which parses
        // back to the same stored value.
        text += ':' + std::to_string(value_);
        break;
    default:
        break;
    }
    if (trailing_ > 0) {
        // The count is always printed, even when it is 1, the default.
        text += "+extra:" + std::to_string(trailing_);
    }
    return text;
}

} // namespace devsim
