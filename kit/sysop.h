// The sysop's functions: chat, the shell, the throw-back, and the one orderly exit.
#pragma once

#include <string>

namespace dex {

void SysopChat();
void ChatChar(int& key);
void WrapWord();
void DosShell();  // the F5 handler
std::string CurrentDirectory();
void ChangeDirectory(const std::string& path);
[[noreturn]] void Twit();  // the F8 handler
[[noreturn]] void ReturnToBoard();

}  // namespace dex
