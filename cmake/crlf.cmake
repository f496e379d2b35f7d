# Copies the file in to out with every line ending in CR LF:
# cmake -D in=FILE -D out=FILE -P crlf.cmake
file(READ ${in} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${out} "${text}")
