/*
 * Loads libcanberra at run time and keeps its functions, its context and the WAV path in one
 * process-wide record. prepare() fills that record once and sets the ready flag as its last step;
 * playCode() reads it and returns at once while the flag is false. The library is never closed
 * again, so the function pointers stay valid until the process ends.
 */
#include "gui/common/event_sound.h"

#include <canberra.h>
#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <mutex>

#include "core/common/log.h"
#include "gui/common/desktop_notifier.h"

namespace smsdesk::gui::event_sound {

namespace {

struct Canberra {
  // decltype only takes the signature from the header; the addresses come from dlsym, so nothing
  // here needs the library at link time.
  decltype(&::ca_context_create) create = nullptr;
  decltype(&::ca_context_change_props) changeProps = nullptr;
  decltype(&::ca_context_play) play = nullptr;
  ca_context* context = nullptr;
  // The path in the file system's encoding, kept here because playCode() hands out a pointer into
  // it.
  QByteArray file;
  bool ready = false;
};

Canberra& canberra() {
  static Canberra c;
  return c;
}

std::once_flag prepared;

}  // namespace

QString codeSoundFile() {
  const QString installed =
      QCoreApplication::applicationDirPath() + QStringLiteral("/../share/smsdesk/sounds/code.wav");
  if (QFileInfo::exists(installed)) return QFileInfo(installed).canonicalFilePath();
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (cache.isEmpty()) return {};
  const QString target = cache + QStringLiteral("/code.wav");
  QFile resource(QStringLiteral(":/smsdesk/sounds/code.wav"));
  // The size decides whether the cached copy is current. A missing file counts as 0 bytes and so
  // differs from a non-empty resource; a WAV of another length is replaced.
  if (QFileInfo(target).size() == resource.size()) return target;
  QDir().mkpath(cache);
  // QFile::copy() does not overwrite, so an outdated copy has to go first.
  QFile::remove(target);
  if (!resource.copy(target)) return {};
  return target;
}

bool prepare() {
  std::call_once(prepared, [] {
    Canberra& c = canberra();
    void* lib = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      log::info("no event sounds: libcanberra.so.0 is not installed");
      return;
    }
    c.create = reinterpret_cast<decltype(c.create)>(::dlsym(lib, "ca_context_create"));
    c.changeProps =
        reinterpret_cast<decltype(c.changeProps)>(::dlsym(lib, "ca_context_change_props"));
    c.play = reinterpret_cast<decltype(c.play)>(::dlsym(lib, "ca_context_play"));
    if (!c.create || !c.changeProps || !c.play || c.create(&c.context) != CA_SUCCESS) {
      log::warn("no event sounds: libcanberra could not be set up");
      return;
    }
    // The property list is variadic: key and value pairs closed by a null pointer.
    c.changeProps(c.context, CA_PROP_APPLICATION_NAME, "smsdesk", CA_PROP_APPLICATION_ID,
                  kDesktopId, nullptr);
    c.file = QFile::encodeName(codeSoundFile());
    // An empty path means that no WAV could be found or written, and playCode() then stays silent.
    c.ready = !c.file.isEmpty();
  });
  return canberra().ready;
}

void playCode() {
  Canberra& c = canberra();
  if (!c.ready) return;
  const int result =
      c.play(c.context, 0, CA_PROP_EVENT_ID, "message-new-instant", CA_PROP_MEDIA_FILENAME,
             c.file.constData(), CA_PROP_EVENT_DESCRIPTION, "验证码", nullptr);
  if (result != CA_SUCCESS) log::debug(std::string("event sound: ") + std::to_string(result));
}

}  // namespace smsdesk::gui::event_sound
