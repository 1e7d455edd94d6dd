// The sign reply (14, 15 or 16 fields at sign-in; 12 or more for the silent probe) and the
// port lists in it.
#include "core/net/reply.h"
#include "core/net/service_addresses.h"
#include "core/net/text.h"
#include "core/session/session.h"
#include "fuzz_support.h"

using namespace smsdesk;

namespace {

// Feeds arbitrary bytes, decoded to text, through the two readers of the sign reply and checks the
// addresses they leave in a session. The input is parsed once as a BarReply; a reader the field
// count admits works on its own copy of one prepared base session, so neither sees the other's
// changes. checkPorts then compares the addresses with the port lists filled by the same call.
const std::string kLine = "203.0.113.10";

void checkAddress(const std::string& address, const std::vector<std::string>& ports) {
  FUZZ_CHECK(address.starts_with(kLine + ":"));
  const std::string port = address.substr(kLine.size() + 1);
  bool listed = ports.empty() && port.empty();
  for (const auto& p : ports) listed = listed || p == port;
  FUZZ_CHECK(listed);
}

void checkPorts(const SessionData& d, const BarReply& reply) {
  if (reply.has(12)) checkAddress(d.numberServerAddress, d.numberPorts);
  if (reply.has(13)) checkAddress(d.codeServerAddress, d.codePorts);
  if (reply.has(16)) {
    checkAddress(d.dockingAddress, d.dockingPorts);
  } else {
    FUZZ_CHECK(d.dockingAddress == "kept");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = replyBytesToText(fuzz::textOf(data, size));
  const BarReply reply(text);
  SessionData base;
  base.lineAddress = kLine;
  base.services = ServiceAddresses::build(kLine);
  // A recognisable value, so checkPorts can tell that a reply without field 16 left the docking
  // address alone.
  base.dockingAddress = "kept";
  if (reply.size() >= 14) {
    SessionData d = base;
    takeSignReply(d, reply);
    FUZZ_CHECK(d.balance == reply.field(1) && d.serviceQq == reply.field(10));
    checkPorts(d, reply);
  }
  if (reply.size() >= 12) {
    SessionData d = base;
    takeProbeReply(d, reply);
    checkPorts(d, reply);
  }
  for (const auto& port : splitPortList(text)) FUZZ_CHECK(port.find(':') == std::string::npos);
  return 0;
}
