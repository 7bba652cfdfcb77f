// The sysop's functions above GetKey: chat, the shell, the throw-back, and the one dispatcher
// that GetKey hands each local key to (through KitState.sysopKey).
#pragma once

#include <optional>
#include <string>

namespace dex {

void SysopChat();
void ChatChar(int& key);
void WrapWord();
void DosShell();  // the F5 handler
std::string CurrentDirectory();
void ChangeDirectory(const std::string& path);
[[noreturn]] void Twit();  // the F8 handler

// Serves a sysop's key of the local keyboard (F5, F8, F10, Home, End, PgDn, Up, Down) and gives
// GetKey's result for it; nullopt for any other key, which GetKey gives back as typed.
std::optional<int> ServeSysopKey(int key);

}  // namespace dex
