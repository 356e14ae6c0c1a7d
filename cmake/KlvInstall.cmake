include(CMakePackageConfigHelpers)

install(TARGETS klvkrn32 EXPORT klvkrn32Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(EXPORT klvkrn32Targets NAMESPACE klvkrn32::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/klvkrn32)

configure_package_config_file(cmake/klvkrn32Config.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/klvkrn32Config.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/klvkrn32)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/klvkrn32ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/klvkrn32Config.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/klvkrn32ConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/klvkrn32)

configure_file(cmake/klvkrn32.pc.in ${CMAKE_CURRENT_BINARY_DIR}/klvkrn32.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/klvkrn32.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
