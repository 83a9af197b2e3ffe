#pragma once
// A Linux modification time as the packed time and date of a DOS directory entry.

#include <cstdint>
#include <ctime>

namespace vaultless {

// The two packed words of a directory entry.
struct DosTimestamp {
  std::uint16_t time = 0;  // hours << 11 | minutes << 5 | seconds / 2
  std::uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};

// Local time, held within 1980-01-01 00:00:00 and 2107-12-31 23:59:58.
DosTimestamp dos_timestamp(std::time_t seconds);

// The same for many times in turn, most of them in an hour met already: localtime_r, which takes
// a lock that every thread shares, runs twice for each new hour and not for each time, so that
// threads that read a directory's entries together do not queue for it. One for each thread, and
// for a short while (one piece of a directory): the time zone is read again by the next.
class DosTimes {
 public:
  DosTimestamp operator()(std::time_t seconds);

 private:
  void learn(std::int64_t hour);     // finds what the hour's local times are
  void learn_day(std::int64_t day);  // works out the wall-clock day's date

  bool known_ = false;           // an hour has been learnt
  bool steady_ = false;          // the hour's local time is UTC shifted by shift_ for every second
  std::int64_t hour_start_ = 0;  // the hour learnt's first second (UTC): no division for its times
  std::int64_t shift_ = 0;       // seconds from UTC to the local wall clock over that hour
  // The wall-clock day of the time before and its packed date, so that the calendar is worked
  // out once a day met rather than for every time.
  bool day_known_ = false;      // a day has been worked out
  std::int64_t day_start_ = 0;  // its first second on the wall clock, counted as if UTC
  std::uint16_t day_date_ = 0;  // its packed date
  int day_limit_ = 0;           // -1: before the first DOS date, 1: after the last, 0: within
};

}  // namespace vaultless
