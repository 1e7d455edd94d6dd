// Where each platform request goes: the chosen line's address plus a fixed port suffix,
// and the three addresses chosen at random from the port lists of the sign reply.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace smsdesk {

// The two server lines; each is an IPv4 address in dotted text, without port.
struct ServerLine {
  std::string line1;
  std::string line2;
  // Line 1 when its box is ticked, otherwise line 2.
  const std::string& chosen(bool line1Ticked) const { return line1Ticked ? line1 : line2; }
};

struct ServiceAddresses {
  std::string accountAddress;
  std::string projectAddress;
  std::string releaseAddress;
  std::string statementAddress;
  std::string sendSmsAddress;
  std::string withdrawAddress;
  std::string scanPay2Address;
  std::string scanPay1Address;
  std::string scanPay3Address;
  std::string keyTradeAddress;
  std::string keyRecordAddress;
  std::string spareAddress;
  std::string channel3Address;
  std::string channel4Address;
  std::string channel5Address;
  std::string foreignAddress;
  std::string channel2Address;
  std::string channel6Address;

  struct Entry {
    std::string ServiceAddresses::*field;
    std::string_view name;
    std::string_view suffix;
  };
  // The table, in its order (":82" first, ":18907" last).
  static const std::array<Entry, 18> kTable;

  // All eighteen entries rebuilt from the line address, in table order.
  static ServiceAddresses build(std::string_view lineAddress);
  // The entries as (name, address), in table order.
  std::vector<std::pair<std::string_view, std::string>> entries() const;
};

// A port: decimal digits only, 1 to 65535 (no sign, blank, host or path can ride along).
bool isPort(std::string_view text);
// A port list field ("8001:8002") split at ":", keeping only the entries that are ports: the
// field is platform text appended to the line address, so anything else could name another
// host ("80@other.host") or path. A field with no port at all gives the empty list, whose
// address is the line address and ":" alone.
std::vector<std::string> splitPortList(std::string_view field);
// Line address, ":" and a uniformly random entry of the list ("" after ":" when empty).
std::string chooseAddress(std::string_view lineAddress, const std::vector<std::string>& ports);

}  // namespace smsdesk
