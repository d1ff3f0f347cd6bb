# The sources of the Windows layer that make no Win32 call, compiled on every host.
set(ZUNAR_WINDOWS_PORTABLE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/native_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_section_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_system_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_utils.cpp)
