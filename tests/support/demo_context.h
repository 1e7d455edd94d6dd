// The request context of the default scenario's demo user on one sim: the first port of
// each chosen list, the fixed-port addresses of its line.
#pragma once

#include "core/net/service_addresses.h"
#include "core/session/request_context.h"
#include "sim_fixture.h"

namespace smsdesk::test {

inline RequestContext demoContext(const SimServer& sim) {
  const std::string line = sim.line();
  const ServiceAddresses services = ServiceAddresses::build(line);
  RequestContext c;
  c.credentials = {"demo01", "demo123456"};
  c.numberServerAddress = line + ":8101";
  c.codeServerAddress = line + ":8201";
  c.dockingAddress = line + ":8301";
  c.releaseAddress = services.releaseAddress;
  c.projectAddress = services.projectAddress;
  c.sendSmsAddress = services.sendSmsAddress;
  c.statementAddress = services.statementAddress;
  return c;
}

}  // namespace smsdesk::test
