// The browser: the one place where callers read listings.
#pragma once

#include <cstdint>
#include <vector>

#include "listing/formats.h"

namespace dex {

class BoardServices;
class DoorIo;
class GatewayPolicy;
class Key;
class NodeFlag;
struct Service;

class Browser {
 public:
  // The end-of-file notice ends the session with the node flag removed. A record is shown with
  // the internet services `services` has for it. With `gateway` (DIALDEX_GATEWAY=on: the
  // gateway's rules), a record with a telnet service offers C, the call to that board.
  Browser(DoorIo& io, NodeFlag& nodeFlag, const BoardServices& services,
          const GatewayPolicy* gateway = nullptr)
      : io_(io), nodeFlag_(nodeFlag), services_(services), gateway_(gateway) {}

  // Shows the records of BrowseList slots 1 ... BrowseCount (slot 0 unused) one at a time and
  // acts on the caller's keys until Q or Escape. A step outside the list (an empty list's first
  // step) ends the session with the end-of-file notice.
  void BrowseRecords(const std::vector<int16_t>& BrowseList, int32_t BrowseCount);
  // The status line below a record: the keys, the direction and "(position of count)".
  void ShowBrowseStatus(int32_t position, int32_t count, int32_t direction);

 private:
  struct Walk;
  int32_t ActOnKey(const Key& key, Walk& walk);
  // The telnet service of the record shown, when the gateway may call it; else null.
  const Service* CallableService() const;
  int32_t CallBoard(Walk& walk);
  int32_t Next(Walk& walk);
  int32_t StartNonStop(Walk& walk);
  int32_t Jump(int digit, Walk& walk);
  void ShowBrowseHelp(bool asked);
  void ShowNotice(const std::string& text);
  [[noreturn]] void ShowEndOfFileNotice(const char* word);

  DoorIo& io_;
  NodeFlag& nodeFlag_;
  const BoardServices& services_;
  const GatewayPolicy* gateway_;
  int32_t shownRecord_ = 0;  // the record number on the screen
  // Unrecognised keys bring up the help by themselves while there are at most HelpBudget of
  // them in the session.
  int16_t HelpBudget = 7;
  int16_t UnrecognisedKeyCount = 0;
  // The record last read: one that another node holds locked shows the record read before it.
  ListingRecord CurrentRecord;
};

}  // namespace dex
