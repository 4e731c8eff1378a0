# Turns the compiled AML file INPUT into the C++ source OUTPUT that defines
# boardsim::DsdtAml and boardsim::DsdtAmlSize.
file(READ ${INPUT} bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," array "${bytes}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " array "${array}")
file(WRITE ${OUTPUT}
"// Generated from sim/asl/dsdt.asl; do not edit.\n"
"#include <stdint.h>\n"
"namespace boardsim {\n"
"extern const uint8_t DsdtAml[];\n"
"extern const uint32_t DsdtAmlSize;\n"
"const uint8_t DsdtAml[] = {\n  ${array}\n};\n"
"const uint32_t DsdtAmlSize = ${size};\n"
"}  // namespace boardsim\n")
