/*
 * Holds a per-user lock through an open file descriptor: acquire() opens the file and locks it,
 * release() or the destructor unlocks and closes it. The file stays on disk, and its presence
 * means nothing; only the flock counts.
 */
#include "gui/common/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

namespace smsdesk::gui {

SingleInstance::SingleInstance(const QString& name)
    : path_(lockDirectory() + QLatin1Char('/') + name + QStringLiteral(".lock")) {}

SingleInstance::~SingleInstance() { release(); }

QString SingleInstance::lockDirectory() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
    return QString::fromLocal8Bit(runtime);
  const QString dir = QDir::tempPath() + QStringLiteral("/smsdesk-") + QString::number(::getuid());
  const QByteArray d = QFile::encodeName(dir);
  ::mkdir(d.constData(), 0700);
  // Someone else's directory of that name is not ours to trust; fall back to home.
  struct stat st {};
  // lstat does not follow links, so a symbolic link under this name fails the directory test.
  if (::lstat(d.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return QDir::homePath();
  return dir;
}

bool SingleInstance::acquire() {
  if (fd_ >= 0) return true;
  const QByteArray p = QFile::encodeName(path_);
  // O_CLOEXEC keeps the descriptor out of programs started from here; an inherited one would hold
  // the lock after this process ended.
  fd_ = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return true;
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    // Back to "not held", so a later acquire() tries again.
    fd_ = -1;
    return false;
  }
  return true;
}

void SingleInstance::release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace smsdesk::gui
