#include "network/log/log_file_name.h"

namespace Quillbay::Network {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int Number(std::string_view digits) {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::string LogFileName(std::string_view day) {
  std::string name(kLogFilePrefix);
  name += day;
  name += kLogFileSuffix;
  return name;
}

bool IsLogFileName(std::string_view name) {
  if (name.size() != 32 || !name.starts_with(kLogFilePrefix) || !name.ends_with(kLogFileSuffix)) {
    return false;
  }
  const std::string_view date = name.substr(kLogFilePrefix.size(), 10);
  for (std::size_t i = 0; i < date.size(); ++i) {
    const bool separator = i == 4 || i == 7;
    if (separator ? date[i] != '-' : !IsDigit(date[i])) return false;
  }
  const int year = Number(date.substr(0, 4));
  const int month = Number(date.substr(5, 2));
  const int day = Number(date.substr(8, 2));
  return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

}  // namespace Quillbay::Network
