// The code-arrived sound through libcanberra, the desktop's event-sound library: it follows
// the user's sound settings (event sounds off: silence) and plays our own WAV file.
// libcanberra and its audio back-end are loaded by prepare(), on a worker, never on the way
// to the login window. No library, no sound server, no device: silence.
#pragma once

#include <QString>

namespace smsdesk::gui::event_sound {

// Blocking: loads libcanberra, opens its context and finds the sound file. True when a
// sound can be played. Safe to call more than once (the work is done once).
bool prepare();
// Plays the code sound; does nothing before a successful prepare(). Any thread.
void playCode();

// Where the WAV is taken from: installed beside the program (share/smsdesk/sounds), else
// written once from the program's resources into the user's cache.
QString codeSoundFile();

}  // namespace smsdesk::gui::event_sound
