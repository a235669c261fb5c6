// Sets the time zone (TZ) for a scope and puts the old setting back.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_zone_ = old != nullptr;
    if (had_zone_) old_zone_ = old;
    Set(zone);
  }
  ~ScopedZone() {
    if (had_zone_)
      setenv("TZ", old_zone_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

  static void Set(const char* zone) { setenv("TZ", zone, 1); }

 private:
  bool had_zone_;
  std::string old_zone_;
};
