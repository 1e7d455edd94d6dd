#include "url_recorder.h"

namespace smsdesk::test {

void UrlRecorder::open(const QUrl& url) { urls << url; }

}  // namespace smsdesk::test
