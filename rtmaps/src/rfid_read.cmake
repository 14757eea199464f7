# The RFID read routine, over the reader kit; a reader error closes the report writers first.
add_library(rfid_read STATIC ${CMAKE_CURRENT_LIST_DIR}/rfid_read.cpp)
set_target_properties(rfid_read PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(rfid_read PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(rfid_read PUBLIC reader_kit PRIVATE velmo_tools)
