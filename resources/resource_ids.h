/* Resource identifiers shared by qingwei.rc and the program. */
#pragma once
#define QW_IDI_APP 1 /* the program icon; the lowest id is the one the shell shows */
