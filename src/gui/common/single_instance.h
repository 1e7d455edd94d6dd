// One running copy per user: an exclusive, non-blocking flock on a lock file named after the
// instance name. The kernel drops the lock when the process ends, however it ends.
#pragma once

#include <QString>

namespace smsdesk::gui {

class SingleInstance {
 public:
  explicit SingleInstance(const QString& name = QStringLiteral("erd5829941266"));
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this process now holds the lock; false when another copy holds it.
  // A lock file that cannot be opened at all does not stop the client.
  bool acquire();
  // Lets a restarted copy take over before this one has ended.
  void release();
  QString lockPath() const { return path_; }

  // $XDG_RUNTIME_DIR, else a directory of this user's own under the temporary directory.
  static QString lockDirectory();

 private:
  QString path_;
  int fd_ = -1;
};

}  // namespace smsdesk::gui
