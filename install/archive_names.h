// Stored names of install-set entries: conversion to DOS form and the check
// that keeps an entry inside the target directory.
#pragma once
#include <cstdint>

namespace install {

// "/" becomes "\"; letters are upper-cased unless the entry comes from a host of
// type 3 (the matching step upper-cases every name afterwards anyway).
void archive_convert_name(char* name, int32_t host_type);

// 1 when the converted stored name may be joined to a target directory: no
// drive, no leading separator, no component made only of dots ("." and ".."
// among them), no empty component,
// no DOS device name and only characters DOS allows in a file name.
int archive_name_is_safe(const char* name);

}  // namespace install
