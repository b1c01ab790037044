// The exhibra executable: the application shell on the best available backend.
#include "app/application.h"

int main(int argc, char** argv) {
    return exhibra::app::Application::Main(argc, argv);
}
