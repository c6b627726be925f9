# The shapes the product's code keeps: no function past 120 lines, no run of
# more than 6 lines copied between a protocol generation's files or between
# a generation's class and the classes it derives from, the connect status
# by name. The first runs the check on the real sources; the
# second runs it over small trees that break each shape.
add_test(NAME code_shape_rules COMMAND ${LUMORA_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/check_code_shape.py ${CMAKE_SOURCE_DIR})
add_test(NAME code_shape_rules_check
         COMMAND ${LUMORA_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/code_shape_test.py ${CMAKE_SOURCE_DIR}/scripts/check_code_shape.py)
set_tests_properties(code_shape_rules code_shape_rules_check PROPERTIES TIMEOUT 120 LABELS rules)
