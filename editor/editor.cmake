# The editor's sources. The plug-in target compiles WQ10_EDITOR_SOURCES; the widget
# tests compile WQ10_EDITOR_WIDGET_SOURCES, which need no processor.
set(WQ10_EDITOR_WIDGET_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/WQLookAndFeel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Knob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Choice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Toggle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FwButton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WheelComponent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlEnablement.cpp)

set(WQ10_EDITOR_SOURCES
  ${WQ10_EDITOR_WIDGET_SOURCES}
  ${CMAKE_CURRENT_LIST_DIR}/WQ10Root.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PresetHeader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PresetBrowser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OverlayPanels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaveEditBlock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LiveDisplays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DesktopOpen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BankMenu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SaveDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WQ10Editor.cpp)
