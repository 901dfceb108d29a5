# What stands beside the program: the default scheme files, the icon and the desktop entry.

add_executable(qox_write_default_scheme tools/write_default_scheme.cpp)
target_link_libraries(qox_write_default_scheme PRIVATE qox_system)

add_executable(qox_make_icon tools/make_icon.cpp src/platform/gtk/program_icon.cpp)
target_link_libraries(qox_make_icon PRIVATE PkgConfig::GTK3)
target_include_directories(qox_make_icon PRIVATE src)

# A first start would otherwise show black text on black tabs; existing files are kept.
add_custom_command(TARGET qox POST_BUILD
  COMMAND qox_write_default_scheme $<TARGET_FILE_DIR:qox>
  COMMENT "Default scheme files beside the program, where missing")

add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/qox.png
  COMMAND qox_make_icon ${CMAKE_BINARY_DIR}/qox.png
  DEPENDS qox_make_icon)
add_custom_target(qox_icon ALL DEPENDS ${CMAKE_BINARY_DIR}/qox.png)

install(FILES ${CMAKE_BINARY_DIR}/qox.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
install(CODE "
  set(QOX_PROGRAM_SUBDIR \"${CMAKE_INSTALL_LIBEXECDIR}/qox\")
  set(QOX_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/data/qox.desktop.in\")
  set(QOX_DESKTOP_ENTRY \"${CMAKE_BINARY_DIR}/qox.desktop\")
")
install(SCRIPT cmake/install_desktop_entry.cmake)
install(FILES ${CMAKE_BINARY_DIR}/qox.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(CODE "
  set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/qox\")
  foreach(f ys1.ini ys2.ini)
    if(NOT EXISTS \"\${dir}/\${f}\")
      file(INSTALL \"${CMAKE_BINARY_DIR}/\${f}\" DESTINATION \"\${dir}\")
    endif()
  endforeach()
")
