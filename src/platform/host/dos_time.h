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
  static constexpr std::int64_t seconds_per_hour = 3600;
  static constexpr std::int64_t seconds_per_day = 86400;
  // The times that DosTimes works out itself: a day either side of the years a DOS date holds,
  // so that the hours at the ends still come to the limits through the same packing.
  static constexpr std::int64_t first_worked_out = 315532800 - 2 * seconds_per_day;  // 1980 UTC
  static constexpr std::int64_t last_worked_out = 4354819200 + 2 * seconds_per_day;  // 2108 UTC

  // Inline for a time in the hour and the wall-clock day worked out last, as most of a
  // directory's are: the call of the whole way (worked_out), which saves and restores what its
  // rarer steps need, cost a third of each time's packing.
  DosTimestamp operator()(std::time_t seconds) {
    if (known_ && steady_ && day_known_ && day_limit_ == 0 && seconds >= first_worked_out &&
        seconds <= last_worked_out) {
      const std::int64_t into_hour = seconds - hour_start_;
      const std::int64_t into_day = seconds + shift_ - day_start_;
      if (into_hour >= 0 && into_hour < seconds_per_hour && into_day >= 0 &&
          into_day < seconds_per_day)
        return in_day(static_cast<unsigned>(into_day));
    }
    return worked_out(seconds);
  }

 private:
  DosTimestamp worked_out(std::time_t seconds);  // any time, the hour and day learnt as needed
  // The time of day from the seconds into the day worked out last; no leap second is counted
  // in them.
  DosTimestamp in_day(unsigned seconds) const {
    const unsigned minutes = seconds / 60;
    return DosTimestamp{
        static_cast<std::uint16_t>((minutes / 60) << 11 | (minutes % 60) << 5 | (seconds % 60) / 2),
        day_date_};
  }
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
