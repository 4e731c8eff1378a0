# boardtune32: the item library (i386). Each product folder defines an object
# library (itemcore_objects, platform_objects, items_objects); the shipped
# library is made of all of them plus the entry point, and the unit-test
# library boardtune32_units of the same objects without the entry point.
set(BOARDTUNE32_OBJECT_LIBRARIES)
foreach(objects itemcore_objects platform_objects items_objects)
  if(TARGET ${objects})
    list(APPEND BOARDTUNE32_OBJECT_LIBRARIES $<TARGET_OBJECTS:${objects}>)
  endif()
endforeach()
