// A folder walker: lists a folder (and, to a given depth, its subfolders) and
// hands every entry to visitors that subclasses override.
#pragma once

#include <string>

class IDirAccess {
 public:
  virtual ~IDirAccess() = default;

  // Routes an entry to OnDirectory or OnFile by its attributes and returns
  // their answer; false stops the listing of the current folder.
  virtual bool Visit(const std::string& path, const std::string& name, unsigned attributes,
                     int depth);
  // Does nothing; true.
  virtual bool OnDirectory(const std::string& path, const std::string& name, int depth);
  // Logs the file at level T; true.
  virtual bool OnFile(const std::string& path, const std::string& name, int depth);

  // Visits the entries of folder ("." and ".." skipped), entering subfolders
  // while depth - 1 is not 0: depth 1 is the folder itself, depth 2 adds its
  // direct subfolders, 0 or less has no limit. Entries get depth - 1. False
  // when the folder is empty or cannot be listed; true otherwise, also when a
  // visit stopped the listing.
  bool Walk(const std::string& folder, int depth);
};
