// The fuzz targets: each takes the bytes of one file the package or its user
// wrote and feeds them through the code that reads that file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

int Dbf(const std::uint8_t* data, std::size_t size);
int Ntx(const std::uint8_t* data, std::size_t size);
int Cdx(const std::uint8_t* data, std::size_t size);
int KeyExpression(const std::uint8_t* data, std::size_t size);
int WindowSettings(const std::uint8_t* data, std::size_t size);
int MailSettings(const std::uint8_t* data, std::size_t size);
int Memo(const std::uint8_t* data, std::size_t size);

struct Target {
  const char* name;  // its folder under seeds/ and regressions/
  Entry entry;
};

inline constexpr Target kTargets[] = {
    {"dbf", Dbf},
    {"ntx", Ntx},
    {"cdx", Cdx},
    {"expr", KeyExpression},
    {"main_pos", WindowSettings},
    {"mail_cfg", MailSettings},
    {"memo", Memo},
};

}  // namespace fuzz
