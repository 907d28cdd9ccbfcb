// The simulated outside services of the phone: the push bridge and the iPhone's remote
// notifications, the games service and the two analytics services, with their switches.
//
// Switches, as a script line "service WHAT HOW" or as the host option
// --services "WHAT HOW; WHAT HOW":
//   games supported|unsupported|signed-in|signed-out|failing
//   pageviews supported|unsupported          usage supported|unsupported
//   push referrer TEXT | push token TEXT | push register-error TEXT | push silent
//   push notify JSON                         apns notify JSON | apns fail TEXT
//   dialog ok|cancel                         (answers the oldest system alert)
// The host option --system-file SYSPATH=FILE points a system file at a file of ours; the
// Android profile gets scripts/android-build.prop (beside the install folder) as its
// /system/build.prop unless one is given. Linking this file adds the option and the verb.
#pragma once

#include <string>
#include <vector>

namespace rt::sim {

// Registers every simulated half and applies the device profile's defaults: on Android the
// games service supported and signed in, a store referrer and the sample build properties;
// on iOS no games service and no build properties. Then the switches given on the command line.
void installServiceSims();

// Applies one switch (the words after "service"); "" or what is wrong with it.
std::string applyServiceSwitch(const std::vector<std::string>& words);
// Checks a switch without applying it.
std::string checkServiceSwitch(const std::vector<std::string>& words);

}  // namespace rt::sim
