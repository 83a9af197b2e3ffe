// Modification times packed as DOS keeps them.

#include "platform/host/dos_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/host_tree.h"

namespace vaultless {
namespace {

namespace fs = std::filesystem;

TEST(DosTime, PacksLocalTimeWithinDosYears) {
  const DosTimestamp plain = dos_timestamp(local_time(2001, 2, 3, 4, 5, 7));
  EXPECT_EQ(plain.date, (21 << 9) | (2 << 5) | 3);
  EXPECT_EQ(plain.time, (4 << 11) | (5 << 5) | 3);
  const DosTimestamp first = dos_timestamp(local_time(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(first.date, (1 << 5) | 1);
  EXPECT_EQ(first.time, 0);
  const DosTimestamp before = dos_timestamp(0);
  EXPECT_EQ(before.date, first.date);
  EXPECT_EQ(before.time, 0);
  const DosTimestamp after = dos_timestamp(local_time(2200, 6, 1, 12, 0, 0));
  EXPECT_EQ(after.date, (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(after.time, (23 << 11) | (59 << 5) | 29);
}

// The time zone of the test, and the one before it again afterwards.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* before = std::getenv("TZ")) before_ = before;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (before_)
      setenv("TZ", before_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> before_;  // TZ before the test; nothing: unset
};

DosTimestamp packed(int year, int month, int day, int hour, int minute, int second) {
  return DosTimestamp{static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2)),
                      static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day)};
}

// What the C library's localtime_r gives, packed.
DosTimestamp as_localtime_gives(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  return packed(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec);
}

// Zones that change their distance from UTC by an hour, by half an hour, and by a quarter of
// one, with the last second before a change and the first after it as `date` shows them.
struct ZoneChange {
  const char* zone;            // TZ
  std::time_t change;          // the first second of the new distance
  DosTimestamp before, after;  // local times of change - 1 and of change
};

TEST(DosTime, ManyTimesInTurnAsLocalTimeGivesEach) {
  const ZoneChange changes[] = {
      {"Europe/Berlin", 1616893200, packed(2021, 3, 28, 1, 59, 59), packed(2021, 3, 28, 3, 0, 0)},
      {"Europe/Berlin", 1635642000, packed(2021, 10, 31, 2, 59, 59), packed(2021, 10, 31, 2, 0, 0)},
      {"America/St_Johns", 1615699800, packed(2021, 3, 14, 1, 59, 59),
       packed(2021, 3, 14, 3, 0, 0)},
      {"Australia/Lord_Howe", 1617462000, packed(2021, 4, 4, 1, 59, 59),
       packed(2021, 4, 4, 1, 30, 0)},
      {"Asia/Kathmandu", 504901800, packed(1985, 12, 31, 23, 59, 59), packed(1986, 1, 1, 0, 15, 0)},
  };
  for (const ZoneChange& c : changes) {
    if (!fs::exists(fs::path("/usr/share/zoneinfo") / c.zone))
      FAIL() << "needs the time zone files: install the Debian package tzdata";
    const TimeZone zone(c.zone);
    DosTimes times;
    EXPECT_EQ(times(c.change - 1).time, c.before.time) << c.zone;
    EXPECT_EQ(times(c.change - 1).date, c.before.date) << c.zone;
    EXPECT_EQ(times(c.change).time, c.after.time) << c.zone;
    EXPECT_EQ(times(c.change).date, c.after.date) << c.zone;
    // Hours on both sides, forwards and back, and every second near the change.
    std::vector<std::time_t> order;
    for (std::time_t t = c.change - 3 * 3600; t < c.change + 3 * 3600; t += 13) order.push_back(t);
    for (std::time_t t = c.change + 3 * 3600; t > c.change - 3 * 3600; t -= 601) order.push_back(t);
    for (std::time_t t = c.change - 20; t < c.change + 20; ++t) order.push_back(t);
    for (const std::time_t t : order) {
      const DosTimestamp expected = as_localtime_gives(t);
      const DosTimestamp given = times(t);
      ASSERT_EQ(given.time, expected.time) << c.zone << " " << t;
      ASSERT_EQ(given.date, expected.date) << c.zone << " " << t;
    }
  }
  // The limits of DOS dates hold as for one time alone.
  const TimeZone zone("Europe/Berlin");
  DosTimes times;
  for (const std::time_t t :
       {std::time_t{0}, local_time(1980, 1, 1, 0, 0, 0) - 1, local_time(1980, 1, 1, 0, 0, 0),
        local_time(2107, 12, 31, 23, 59, 59), local_time(2108, 1, 1, 0, 0, 0),
        DosTimes::last_worked_out, DosTimes::last_worked_out + 5, local_time(2200, 6, 1, 12, 0, 0),
        DosTimes::first_worked_out, DosTimes::first_worked_out + 5}) {
    EXPECT_EQ(times(t).time, dos_timestamp(t).time) << t;
    EXPECT_EQ(times(t).date, dos_timestamp(t).date) << t;
  }
}

// Days in turn, forwards and back, across midnights and a year's end, in a zone whose wall clock
// is 5:45 from UTC: each time as localtime gives it.
TEST(DosTime, DaysInTurnAsLocalTimeGivesEach) {
  if (!fs::exists("/usr/share/zoneinfo/Asia/Kathmandu"))
    FAIL() << "needs the time zone files: install the Debian package tzdata";
  const TimeZone zone("Asia/Kathmandu");
  const std::time_t new_year = local_time(2024, 1, 1, 0, 0, 0);
  std::vector<std::time_t> order;
  for (std::time_t t = new_year - 3 * 86400; t < new_year + 3 * 86400; t += 599) order.push_back(t);
  for (std::time_t t = new_year + 3 * 86400; t > new_year - 3 * 86400; t -= 7777)
    order.push_back(t);
  for (std::time_t t = new_year - 20; t < new_year + 20; ++t) order.push_back(t);
  for (std::time_t t = new_year + 86400 + 20; t > new_year + 86400 - 20; --t) order.push_back(t);
  DosTimes times;
  for (const std::time_t t : order) {
    const DosTimestamp expected = as_localtime_gives(t);
    const DosTimestamp given = times(t);
    ASSERT_EQ(given.time, expected.time) << t;
    ASSERT_EQ(given.date, expected.date) << t;
  }
}

// Each DosTimes that follows another on a thread, as each directory's does, gives the times of
// the zone TZ names now, also within the hour that the one before it learnt in another zone.
TEST(DosTime, TheNextTimesFollowAChangedZone) {
  for (const char* zone : {"Europe/Berlin", "America/St_Johns", "Asia/Kathmandu"})
    if (!fs::exists(fs::path("/usr/share/zoneinfo") / zone))
      FAIL() << "needs the time zone files: install the Debian package tzdata";
  const std::time_t at = 1700000000;  // 2023-11-14 22:13:20 UTC, in an hour that is steady in each
  for (const char* zone : {"Europe/Berlin", "America/St_Johns", "America/St_Johns",
                           "Asia/Kathmandu", "Europe/Berlin"}) {
    const TimeZone in_zone(zone);
    for (const std::time_t t : {at, at + 1000}) {  // the same hour
      DosTimes times;
      const DosTimestamp expected = as_localtime_gives(t);
      EXPECT_EQ(times(t).time, expected.time) << zone << " " << t;
      EXPECT_EQ(times(t).date, expected.date) << zone << " " << t;
    }
  }
}

// The same where TZ changes with no new entry in the environment: a string given to putenv
// written over, and TZ set where it was unset, after the environment's last entry.
TEST(DosTime, TheNextTimesFollowAZoneChangedInPlace) {
  for (const char* zone : {"Europe/Berlin", "America/St_Johns", "Asia/Kathmandu"})
    if (!fs::exists(fs::path("/usr/share/zoneinfo") / zone))
      FAIL() << "needs the time zone files: install the Debian package tzdata";
  const TimeZone restored("UTC");                    // TZ as it was, at the end
  static char entry[] = "TZ=Europe/Berlin\0      ";  // the environment's own while put
  const std::time_t at = 1700000000;
  const auto expect_local_times = [at](const char* zone) {
    tzset();
    DosTimes times;
    const DosTimestamp expected = as_localtime_gives(at);
    EXPECT_EQ(times(at).time, expected.time) << zone;
    EXPECT_EQ(times(at).date, expected.date) << zone;
  };
  ASSERT_EQ(putenv(entry), 0);
  expect_local_times("Europe/Berlin");
  std::strcpy(entry, "TZ=Asia/Kathmandu");
  expect_local_times("Asia/Kathmandu");
  ASSERT_EQ(unsetenv("TZ"), 0);
  expect_local_times("no TZ");
  ASSERT_EQ(setenv("TZ", "America/St_Johns", 1), 0);
  expect_local_times("America/St_Johns");
}

}  // namespace
}  // namespace vaultless
