// The disk guard's arithmetic: how full the disk would be after a copy, and
// when that is too full.
#pragma once

// A disk this full (percent in use after the copy) or more is too full.
constexpr int kFullDiskPercent = 99;
// Space a copy needs, as a multiple of its table file.
constexpr float kGrowthFactor = 1.5f;

// Percent of a disk of totalKb (> 0) in use once addKb more are written to
// its freeKb free: 100 minus the free percent rounded half up.
int DiskUsePercent(long long freeKb, long long totalKb, long long addKb);
