# The picture data of one encoding condition: geometry, send rectangles and
# the encoding chosen for each rectangle.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../common/CPictureData.cpp
    ../common/CPictureDataRects.cpp
    ../common/CPictureDataFrame.cpp
    ../common/CPictureDataEncode.cpp)
