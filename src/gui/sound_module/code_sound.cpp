// The code-arrived sound, in a module of its own: the client loads it with the first code,
// so the media libraries stay out of every run that never receives one.
#include <QCoreApplication>
#include <QSoundEffect>
#include <QUrl>

namespace {
QSoundEffect* effect = nullptr;
bool pending = false;
}  // namespace

// Plays the clip, or plays it once it has loaded. No device or no backend: silence.
extern "C" Q_DECL_EXPORT void smsdeskPlayCodeSound() {
  if (!effect) {
    effect = new QSoundEffect(QCoreApplication::instance());
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [] {
      if (effect->status() == QSoundEffect::Ready && pending) {
        pending = false;
        effect->play();
      }
    });
    effect->setSource(QUrl(QStringLiteral("qrc:/smsdesk/sounds/code.wav")));
  }
  switch (effect->status()) {
    case QSoundEffect::Ready:
      effect->play();
      break;
    case QSoundEffect::Error:
      break;
    default:
      pending = true;
      break;
  }
}
