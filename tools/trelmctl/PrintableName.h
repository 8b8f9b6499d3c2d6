// Device file names as a terminal may show them. A name comes from the
// device, and a terminal acts on some of the bytes it is sent: an escape
// sequence can retitle the window or move the cursor, a carriage return makes
// the next line of output overwrite this one. Such bytes are written as
// escapes instead, as `ls -b` does: \r, \n, \t and the other C escapes, \x1b
// and \xHH for the rest, \\ for the backslash itself. Text that is valid
// UTF-8 stays as it is, except for the characters a terminal acts on or
// that reorder what is shown around them: the C1 control characters (U+0080
// to U+009F) and the bidirectional controls (embeddings and overrides
// U+202A to U+202E, isolates U+2066 to U+2069, the marks U+200E, U+200F and
// U+061C), whose bytes are escaped too; bytes that are not UTF-8 (an
// unpaired surrogate among them) are escaped.
//
// Every line of text the tool writes that may hold a device name goes
// through Escaped; JSON strings carry such characters as \u escapes
// (loadset's Json::Quote).
#pragma once

#include <string>
#include <string_view>

namespace trelmctl {

class PrintableName {
public:
    static std::string Escaped(std::string_view name);

};

} // namespace trelmctl
