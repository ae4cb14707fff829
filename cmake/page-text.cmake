# cmake -DPAGE=page.1 -DTEXT=page.txt -P page-text.cmake: the manual page as
# plain text for the Windows package, laid out by mandoc, without the
# backspaces of its bold and underlined letters, with Windows line ends.
execute_process(COMMAND mandoc -T utf8 -O width=78 ${PAGE} OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mandoc cannot lay out ${PAGE}")
endif()
string(ASCII 8 backspace)
string(REGEX REPLACE "[^\n]${backspace}" "" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
