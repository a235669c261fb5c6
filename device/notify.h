// User notifications and scheduled starts: "run this program at that time",
// kept in the registry and carried out by a scheduler.
//
// Does not: show dialogs, blink lights or play sounds, or fire on system
// events (an event trigger is stored and never fires). A notification with
// a user part becomes active at its time and stays until it is handled or
// cleared; only one without a user part starts its program.
//
// The store is the registry key "Larkspan Device\Notifications" of
// HKEY_LOCAL_MACHINE, one subkey per notification, shared by every process
// of the device. Times are local calendar times.
//
// Two things run the starts that fall due: the scheduler thread that the
// browser starts (Dev_StartScheduler), and, while no browser runs, the
// command "device_run_due --minute" (see device/tools/device_run_due.cc),
// meant to be run every minute by the user's cron; "device_run_due
// --crontab" prints the line.
// A start that fell due while neither ran is made at the next run. Each
// start is made once, whichever runs it.
#pragma once

#include <cstdint>
#include <string>

#include "device/device.h"
#include "device/system.h"

enum : uint32_t {
  CNT_EVENT = 1,        // on a system event (never fires here)
  CNT_TIME = 2,         // at the start time
  CNT_PERIOD = 3,       // active from the start to the end time
  CNT_CLASSICTIME = 4,  // at the start time
};

enum : uint32_t { PUN_LED = 1, PUN_VIBRATE = 2, PUN_DIALOG = 4, PUN_SOUND = 8, PUN_REPEAT = 16 };

struct DevNotificationTrigger {
  uint32_t type;               // CNT_*
  uint32_t event;              // system event for CNT_EVENT
  std::u16string application;  // device path of the program; may be in double quotes
  std::u16string arguments;    // its command line
  DevSystemTime start_time;    // local time
  DevSystemTime end_time;      // local time, CNT_PERIOD only
};

struct DevUserNotification {
  uint32_t action_flags;        // PUN_*
  std::u16string dialog_title;  // dialog caption
  std::u16string dialog_text;   // dialog text
  std::u16string sound;         // sound file
  uint32_t max_sound;           // sound buffer size
};

enum : uint32_t { DEV_NOTIFICATION_PENDING = 0, DEV_NOTIFICATION_ACTIVE = 1 };

struct DevNotificationInfo {
  uint32_t handle;                 // the notification
  uint32_t status;                 // DEV_NOTIFICATION_*
  DevNotificationTrigger trigger;  // when and what
  bool has_user;                   // a user part is present
  DevUserNotification user;        // the user part, when present
};

// Registers a notification (handle 0) or replaces one. Answers its handle,
// or 0 with the last error set (a time trigger needs a valid start time).
uint32_t CeSetUserNotificationEx(uint32_t handle, const DevNotificationTrigger* trigger,
                                 const DevUserNotification* user);
// Copies up to capacity handles; *needed receives the count. 1 done.
int CeGetUserNotificationHandles(uint32_t* handles, uint32_t capacity, uint32_t* needed);
int CeGetUserNotification(uint32_t handle, DevNotificationInfo* information);
int CeClearUserNotification(uint32_t handle);
// Removes the active notifications of a program (its path, compared without
// regard to case, quotes ignored). 1 done.
int CeHandleAppNotifications(const char16_t* application);

// How the scheduler starts a program; the default is CreateProcessW.
using DevProgramStarter = int (*)(void* context, const std::u16string& application,
                                  const std::u16string& arguments);
void Dev_SetProgramStarter(DevProgramStarter starter, void* context);  // null: default

// Carries out everything due at now (ms since 1970 UTC): starts programs,
// activates user notifications, drops ended periods. Answers the number of
// programs started; *next (when given) becomes the earliest later time at
// which something falls due, UINT64_MAX when nothing will.
int Dev_RunDueNotifications(uint64_t now, uint64_t* next = nullptr);

// The scheduler thread: runs what is due on the device clock (system.h). It
// sleeps until the next notification falls due, and at most a minute (other
// processes change the store without telling it, and the host's clock may be
// set); a registration of this process or Dev_PokeScheduler wakes it at once.
// Start answers 1 (also when it runs already); Stop waits for the thread.
int Dev_StartScheduler();
void Dev_PokeScheduler();
void Dev_StopScheduler();
// The times the scheduler has looked at the store since it was started.
uint32_t Dev_SchedulerPasses();
