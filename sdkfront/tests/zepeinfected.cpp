// A device program that carries the standard test file in its image and waits to be ended.
#include <chrono>
#include <thread>

#include "zepe_test_file.h"
#include "zep/windows.h"

int main() {
    // Read once, so that the bytes stay in the image.
    volatile unsigned sum = 0;
    for (char c : kZepeTestFileText) sum = sum + static_cast<unsigned char>(c);
    (void)GetCurrentProcessId();  // the layer joins the device's process table when it loads
    std::this_thread::sleep_for(std::chrono::seconds(120));
    return 0;
}
