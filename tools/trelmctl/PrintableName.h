// Device file names as a terminal may show them. A name comes from the
// device, and a terminal acts on some of the bytes it is sent: an escape
// sequence can retitle the window or move the cursor, a carriage return makes
// the next line of output overwrite this one. Such bytes are written as
// escapes instead, as `ls -b` does: \r, \n, \t and the other C escapes, \x1b
// and \xHH for the rest, \\ for the backslash itself. Text that is valid
// UTF-8 stays as it is, except for the C1 control characters (U+0080 to
// U+009F), whose bytes are escaped too; bytes that are not UTF-8 are escaped.
#pragma once

#include <string>
#include <string_view>

namespace trelmctl {

class PrintableName {
public:
    static std::string Escaped(std::string_view name);
};

} // namespace trelmctl
