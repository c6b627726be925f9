# The change matrix and the rectangle lists of the capture pipeline.
lumora_library_sources(KDL_PJCON SOURCES ../common/CRectMatrix.cpp ../common/CRectList.cpp)
