#include "platform/host/dos_time.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace vaultless {
namespace {

constexpr std::int64_t seconds_per_hour = DosTimes::seconds_per_hour;
constexpr std::int64_t seconds_per_day = DosTimes::seconds_per_day;
constexpr std::int64_t first_worked_out = DosTimes::first_worked_out;
constexpr std::int64_t last_worked_out = DosTimes::last_worked_out;

std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
  return value / divisor - (value % divisor < 0 ? 1 : 0);
}

// Days since 1970-01-01 of a date of the Gregorian calendar, and the date of such a day (the
// algorithms of H. Hinnant's "chrono-Compatible Low-Level Date Algorithms").
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

std::tm civil_from_seconds(std::int64_t wall) {
  const std::int64_t days = floor_div(wall, seconds_per_day);
  const auto in_day = static_cast<int>(wall - days * seconds_per_day);
  const std::int64_t shifted = days + 719468;
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(shifted - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned month_index = (5 * day_of_year + 2) / 153;
  const unsigned month = month_index < 10 ? month_index + 3 : month_index - 9;
  std::tm civil{};
  civil.tm_year = static_cast<int>(static_cast<std::int64_t>(year_of_era) + era * 400 +
                                   (month <= 2 ? 1 : 0) - 1900);
  civil.tm_mon = static_cast<int>(month) - 1;
  civil.tm_mday = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  civil.tm_hour = in_day / 3600;
  civil.tm_min = in_day / 60 % 60;
  civil.tm_sec = in_day % 60;
  return civil;
}

// A wall-clock time as seconds since 1970 counted as if it were UTC.
std::int64_t wall_seconds(const std::tm& local) {
  return days_from_civil(local.tm_year + std::int64_t{1900},
                         static_cast<unsigned>(local.tm_mon + 1),
                         static_cast<unsigned>(local.tm_mday)) *
             seconds_per_day +
         local.tm_hour * seconds_per_hour + local.tm_min * 60 + local.tm_sec;
}

constexpr DosTimestamp earliest{0, (1 << 5) | 1};
constexpr DosTimestamp latest{(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};

DosTimestamp packed(const std::tm& local) {
  if (local.tm_year < 80) return earliest;
  if (local.tm_year > 207) return latest;
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second stays in its minute
  return DosTimestamp{
      static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (second / 2)),
      static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                 local.tm_mday)};
}

// The hour that a thread learnt last, for the next DosTimes on the thread: each directory's
// times begin with one, and learning an hour takes two localtime_r, more than the rest of a
// small directory's times. It holds while TZ reads as it did: the C library reads the zone
// again only for a TZ that changed, and localtime_r not even then until tzset.
struct LearntHour {
  bool known = false;      // an hour was learnt on this thread
  bool steady = false;     // DosTimes::steady_ for it
  std::int64_t start = 0;  // DosTimes::hour_start_
  std::int64_t shift = 0;  // DosTimes::shift_
  bool zone_set = false;   // TZ was set when it was learnt
  std::string zone;        // TZ then
  // Where the environment held TZ then, so that most checks need not look through it (getenv
  // did, some 340 instructions a directory): its array, TZ's place in it, or where TZ was
  // unset the place of its end, and the entry there (TZ's, or the last: nothing where none).
  char** environment = nullptr;  // environ
  std::size_t place = 0;         // TZ's, or the end's
  const char* entry = nullptr;   // environ[place], or environ[place - 1] where TZ was unset
};
thread_local LearntHour last_learnt;

// TZ in the environment as getenv finds it, and where: the first entry that names it.
struct ZoneInEnvironment {
  const char* zone = nullptr;  // its value; nothing: TZ is unset
  std::size_t place = 0;       // its entry's place, or the end's where TZ is unset
};
ZoneInEnvironment zone_in_environment() {
  std::size_t place = 0;
  for (; environ != nullptr && environ[place] != nullptr; ++place)
    if (std::strncmp(environ[place], "TZ=", 3) == 0) return {environ[place] + 3, place};
  return {nullptr, place};
}

// A wall-clock day that DosTimes::learn_day worked out.
struct LearntDay {
  bool known = false;      // a day was worked out on this thread
  std::int64_t day = 0;    // which: days since 1970-01-01 on the wall clock
  std::uint16_t date = 0;  // DosTimes::day_date_ for it
  int limit = 0;           // DosTimes::day_limit_ for it
};

// Whether TZ reads as it did when the thread's last hour was learnt. The C library's setenv,
// putenv and unsetenv put a TZ set anew at another place or in a new entry, and one set where
// none was after the array's end, which moves the end or the entry before it, so an environment
// whose array, place and entry are as they were holds TZ as it did; only a string given to
// putenv, taken out again, freed and its memory made TZ's new entry at the same place would pass
// unseen. Else the environment is looked through again.
bool zone_as_learnt() {
  if (!last_learnt.known) return false;
  char** const environment = environ;
  if (environment != nullptr && environment == last_learnt.environment) {
    const std::size_t place = last_learnt.place;
    if (last_learnt.zone_set) {
      if (environment[place] == last_learnt.entry)
        return last_learnt.zone == std::string_view(last_learnt.entry + 3);
    } else if (environment[place] == nullptr &&
               (place == 0 ? last_learnt.entry == nullptr
                           : environment[place - 1] == last_learnt.entry)) {
      return true;
    }
  }
  const ZoneInEnvironment found = zone_in_environment();
  if ((found.zone != nullptr) != last_learnt.zone_set ||
      (found.zone != nullptr && last_learnt.zone != found.zone))
    return false;
  // The same zone where the environment moved: the next check looks where it is now.
  last_learnt.environment = environ;
  last_learnt.place = found.place;
  last_learnt.entry = found.zone != nullptr ? found.zone - 3
                      : found.place > 0     ? environ[found.place - 1]
                                            : nullptr;
  return true;
}

}  // namespace

DosTimestamp dos_timestamp(std::time_t seconds) {
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return seconds < 0 ? earliest : latest;
  return packed(local);
}

// An hour whose first and last seconds lie the same distance from UTC, neither of them a leap
// second, has that distance throughout: no time zone changes twice within an hour.
void DosTimes::learn(std::int64_t hour) {
  known_ = true;
  hour_start_ = hour * seconds_per_hour;
  steady_ = false;
  const auto first = static_cast<std::time_t>(hour_start_);
  const auto last = static_cast<std::time_t>(first + seconds_per_hour - 1);
  std::tm at_first{};
  std::tm at_last{};
  if (localtime_r(&first, &at_first) == nullptr || localtime_r(&last, &at_last) == nullptr) return;
  if (at_first.tm_sec > 59 || at_last.tm_sec > 59) return;
  const std::int64_t shift = wall_seconds(at_first) - first;
  if (wall_seconds(at_last) - last == shift) {
    shift_ = shift;
    steady_ = true;
  }
  const ZoneInEnvironment found = zone_in_environment();
  const bool zone_set = found.zone != nullptr;
  const char* const entry = zone_set          ? found.zone - 3
                            : found.place > 0 ? environ[found.place - 1]
                                              : nullptr;
  last_learnt =
      LearntHour{true,    steady_,     hour_start_, shift_, zone_set, zone_set ? found.zone : "",
                 environ, found.place, entry};
}

void DosTimes::learn_day(std::int64_t day) {
  day_known_ = true;
  day_start_ = day * seconds_per_day;
  // The day a thread worked out last, for its next DosTimes: most directories' times begin in
  // the day of the one before. The calendar is the same in every zone.
  thread_local LearntDay last_day;
  if (!last_day.known || last_day.day != day) {
    const std::tm civil = civil_from_seconds(day_start_);
    last_day = LearntDay{true, day, packed(civil).date,
                         civil.tm_year < 80    ? -1
                         : civil.tm_year > 207 ? 1
                                               : 0};
  }
  day_limit_ = last_day.limit;
  day_date_ = last_day.date;
}

DosTimestamp DosTimes::worked_out(std::time_t seconds) {
  if (seconds < first_worked_out || seconds > last_worked_out) return dos_timestamp(seconds);
  if (!known_ && zone_as_learnt()) {
    known_ = true;
    steady_ = last_learnt.steady;
    hour_start_ = last_learnt.start;
    shift_ = last_learnt.shift;
  }
  if (!known_ || seconds < hour_start_ || seconds - hour_start_ >= seconds_per_hour)
    learn(floor_div(seconds, seconds_per_hour));
  if (!steady_) return dos_timestamp(seconds);
  const std::int64_t wall = seconds + shift_;
  if (!day_known_ || wall < day_start_ || wall - day_start_ >= seconds_per_day)
    learn_day(floor_div(wall, seconds_per_day));
  if (day_limit_ != 0) return day_limit_ < 0 ? earliest : latest;
  return in_day(static_cast<unsigned>(wall - day_start_));
}

}  // namespace vaultless
