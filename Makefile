# Set-up, build, run and test on Debian 12.
#   make run   installs what is missing, builds and starts Stagora
#   make test  installs what is missing, builds and runs every test

BUILD ?= build
JOBS ?= $(shell nproc)
PACKAGES := cmake ninja-build g++ pkg-config ccache \
            rapidjson-dev libsimpleini-dev libuv1-dev libhidapi-dev \
            libopencv-core-dev libopencv-imgproc-dev libssl-dev libpng-dev zlib1g-dev \
            qt6-base-dev libqt6svg6 libgtest-dev libgmock-dev libbenchmark-dev fonts-wqy-microhei

.PHONY: deps configure build test run clean

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing; \
	fi

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=$${QT_QPA_PLATFORM:-offscreen} ctest -j $(JOBS) --output-on-failure --timeout 300

run: build
	@if [ -x $(BUILD)/bin/Stagora ]; then exec $(BUILD)/bin/Stagora; \
	else echo "Stagora is not part of this build yet; the libraries are in $(BUILD)/bin:"; ls $(BUILD)/bin/*.so; fi

clean:
	@rm -rf $(BUILD)
