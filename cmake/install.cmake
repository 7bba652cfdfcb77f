# Install rules: the two programs, their manual pages, the sysop's guide and, beside it, the
# builder's notes and the sample listing.
#
#   cmake --install build --prefix /usr/local
#
# puts dialdex and dexbuild in bin/, dialdex(1) and dexbuild(1) in share/man/man1/ and the guide,
# dexbuild.md and pcboard.lst in share/doc/dialdex/. Included at the end of the top-level
# CMakeLists.txt, after the targets exist. The GNU directory variables (CMAKE_INSTALL_BINDIR, ...) may be set to move them.

include(GNUInstallDirs)

set(DEX_DOCS_DIR ${CMAKE_CURRENT_LIST_DIR}/../docs)

foreach(program IN ITEMS dialdex dexbuild)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES ${DEX_DOCS_DIR}/dialdex.1 ${DEX_DOCS_DIR}/dexbuild.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${DEX_DOCS_DIR}/sysop-guide.md ${DEX_DOCS_DIR}/dexbuild.md
              ${CMAKE_CURRENT_LIST_DIR}/../sample/pcboard.lst
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
