/*
 * Builds request addresses by appending ports to one line address. A single table of member
 * pointers, names and suffixes drives both the filling of the struct and its listing, so the two
 * keep the same order. Separately, a port list is filtered down to real ports and one of them is
 * drawn at random.
 */
#include "core/net/service_addresses.h"

#include "core/net/text.h"

namespace smsdesk {

// The count 18 also stands in the header. Fewer rows would still compile and leave a null member
// pointer, which build() would then write through.
const std::array<ServiceAddresses::Entry, 18> ServiceAddresses::kTable = {{
    {&ServiceAddresses::accountAddress, "accountAddress", ":82"},
    {&ServiceAddresses::projectAddress, "projectAddress", ":83"},
    {&ServiceAddresses::releaseAddress, "releaseAddress", ":108"},
    {&ServiceAddresses::statementAddress, "statementAddress", ":130"},
    {&ServiceAddresses::sendSmsAddress, "sendSmsAddress", ":1780"},
    {&ServiceAddresses::withdrawAddress, "withdrawAddress", ":38123"},
    {&ServiceAddresses::scanPay2Address, "scanPay2Address", ":16888"},
    {&ServiceAddresses::scanPay1Address, "scanPay1Address", ":16899"},
    {&ServiceAddresses::scanPay3Address, "scanPay3Address", ":16877"},
    {&ServiceAddresses::keyTradeAddress, "keyTradeAddress", ":16866"},
    {&ServiceAddresses::keyRecordAddress, "keyRecordAddress", ":16900"},
    {&ServiceAddresses::spareAddress, "spareAddress", ":18901"},
    {&ServiceAddresses::channel3Address, "channel3Address", ":18524"},
    {&ServiceAddresses::channel4Address, "channel4Address", ":18903"},
    {&ServiceAddresses::channel5Address, "channel5Address", ":18905"},
    {&ServiceAddresses::foreignAddress, "foreignAddress", ":19001"},
    {&ServiceAddresses::channel2Address, "channel2Address", ":18906"},
    {&ServiceAddresses::channel6Address, "channel6Address", ":18907"},
}};

ServiceAddresses ServiceAddresses::build(std::string_view lineAddress) {
  ServiceAddresses a;
  for (const auto& e : kTable) {
    a.*(e.field) = std::string(lineAddress) + std::string(e.suffix);
  }
  return a;
}

std::vector<std::pair<std::string_view, std::string>> ServiceAddresses::entries() const {
  std::vector<std::pair<std::string_view, std::string>> out;
  out.reserve(kTable.size());
  for (const auto& e : kTable) out.emplace_back(e.name, this->*(e.field));
  return out;
}

bool isPort(std::string_view text) {
  // Five digits at most keep the value at or below 99999, so the sum below cannot overflow.
  // Leading zeros pass within that length: "00080" is a port, "000080" is not.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

std::vector<std::string> splitPortList(std::string_view field) {
  std::vector<std::string> ports;
  for (std::string& entry : splitText(field, ":"))
    if (isPort(entry)) ports.push_back(std::move(entry));
  return ports;
}

std::string chooseAddress(std::string_view lineAddress, const std::vector<std::string>& ports) {
  std::string address = std::string(lineAddress) + ":";
  if (ports.empty()) return address;
  // The draw is 1-based and closed, hence the -1 below. An empty list must have returned by now:
  // randomBetween would turn 1 to 0 into 0 to 1.
  const auto index = randomBetween(1, static_cast<long long>(ports.size()));
  return address + ports[static_cast<std::size_t>(index - 1)];
}

}  // namespace smsdesk
