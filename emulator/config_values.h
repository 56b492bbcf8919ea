// Readers of configuration values shared by the configuration files'
// parsers: every error names where in the file it was found.
#ifndef VYXEMU_CONFIG_VALUES_H
#define VYXEMU_CONFIG_VALUES_H

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace vyxemu {

// Throws ConfigError("where: what").
[[noreturn]] void ConfigFail(const std::string& where, const std::string& what);

// A 32-bit unsigned value: a JSON number or a string "0x..." / decimal.
std::uint32_t ConfigU32(const nlohmann::json& v, const std::string& where);

// Bytes as the files write them: lower-case hexadecimal, two digits a byte.
std::string Hex(const std::uint8_t* p, std::size_t n);
// The value of a hexadecimal digit (either case); -1 for any other character.
int HexDigit(char c);

}  // namespace vyxemu

#endif
