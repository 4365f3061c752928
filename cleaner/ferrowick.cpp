#include "cleaner/ferrowick.h"

CFerrowick::CFerrowick() : m_pDiskMeter(DiskMeter::System()) {}

CFerrowick::~CFerrowick() {
  delete m_pMysql;
  m_pMysql = nullptr;
}
