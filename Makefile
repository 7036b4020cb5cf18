# Set-up, build, run and test on Debian 12.
#   make run   installs what is missing, builds and starts Stagora
#   make test  installs what is missing, builds and runs every test

BUILD ?= build
JOBS ?= $(shell nproc)
PACKAGES := cmake ninja-build g++ pkg-config ccache \
            rapidjson-dev libsimpleini-dev libuv1-dev libhidapi-dev libsystemd-dev \
            libopencv-core-dev libopencv-imgproc-dev libssl-dev libpng-dev zlib1g-dev \
            qt6-base-dev libqt6svg6 libgtest-dev libgmock-dev libbenchmark-dev fonts-wqy-microhei \
            libblkid-dev dosfstools iproute2 xvfb libxtst-dev libx11-dev qt6-qpa-plugins \
            qt6-translations-l10n

FUZZ_PACKAGES := clang libclang-rt-14-dev
FUZZ_SECONDS ?= 60
# Executions per target; -1 leaves only the time bound.
FUZZ_RUNS ?= -1
# Undefined behaviour stops the run, except what the suppressions name in outside headers.
UBSAN_ENV := UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$(CURDIR)/tests/ubsan.supp
# The threaded tests (test suite names): player, HTTP API, relay client, engine events to the
# GUI, device tasks, the download's project copy, the command queues of both libraries, the socket layer,
# file reads held half-way, the DALI bus's faults, the controller link's late answers, restarts and stops,
# two engines and shared UDP endpoints, downloads read back, the watch behind live frames, answers
# proved through loss, small and slow controllers, networks that copy, reorder and flood, cables pulled
# and links down mid-wait, and the program's controller look.
TSAN_TESTS ?= ^(Playback|GridPlayback|CloudApiTest|CloudServerLife|RelayClient|GuiThread|Timers|EngineEvents|EngineEventTeardown|ObserverBus|DeviceTask|DeviceTaskLock|DeviceTaskSim|ControllerLink|ControllerCommands|ControllerCommandsUsb|TaskDialogs|Dispatch|DaliDispatch|DaliListeners|DaliBusFaults|ZuSocket|FileLimits|CloudFileLimitsTest|LateAnswerOfTheSameCommand|SilentRestart|StopDuringADownload|OwedAnswer|UdpAnswers|Links/OwedAnswers|Links/AnswerProof|FirmwareAbort|FirmwareFinish|EchoAtZero|Links/ProvedDownloadOnEachLink|Copies/DownloadStepSweep|Links/LateAnswer|Rescan|QueryAnswerLength|UploadBlockOfAnotherOffset|TwoEngines|UdpEndpoint|UdpPortTaken|RealDeviceLook|ControllerWatch|DeviceWatch|Links/LiveWatch|Controllers/EveryController|EchoCopies|LossyNetwork|TwoFaults/DownloadFaultTable|LossyNetworkDownload|LostEcho|CopyInPlaceOfALostBlock|AnswerInPieces|Controllers/ProvedThroughLoss|ProvedSequences|QueryCopy|EchoLearntAgain|Controllers/SmallControllerTransfers|SmallControllerReadBack|LossOnEveryController|TableNotGivenBack|ReorderingNetwork|LinkFlood|RoundTripSamples|CopiesSecondsLate|SlowControllerDownload|NagleController|CopyingLossyNetwork|Links/BlocksProvedByTheReadBack|CableOut|LinkDownDuringAWait|SkippedBytes|Links/Transfers|ControllerStop|CopiesNothingLost|CopiesReadLate|HoldsOneRequest|LateEchoAnswers|LateInOrder|NetworkSequences|Kinds/SlowController|QueryOwnCount|QueryRoundTrip|CopyLongBeforeALoss|AskedLately|ReorderedSteps)\.

.PHONY: deps configure build test run clean fuzz check-asan check-tsan

# Installs the packages of the list given that are missing: as root, or through sudo; as
# another user without sudo it stops and says what to run as root.
define install_missing
@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
if [ -n "$$missing" ]; then \
  if [ "$$(id -u)" = 0 ]; then SUDO=; \
  elif command -v sudo >/dev/null 2>&1; then SUDO=sudo; \
  else echo "These packages are missing and sudo is not installed to install them:" $$missing; \
    echo "Run as root:  apt-get update && apt-get install -y --no-install-recommends" $$missing; \
    echo "then run make again."; exit 1; fi; \
  echo "installing:" $$missing; \
  $$SUDO apt-get update -qq && \
  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing; \
fi
endef

deps:
	$(call install_missing,$(PACKAGES))

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=$${QT_QPA_PLATFORM:-offscreen} ctest -j $(JOBS) --output-on-failure

run: build
	@if [ -x $(BUILD)/bin/Stagora ]; then exec $(BUILD)/bin/Stagora; \
	else echo "Stagora is not part of this build yet; the libraries are in $(BUILD)/bin:"; ls $(BUILD)/bin/*.so; fi

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
check-asan: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZU_SANITIZE=address -DZU_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 $(UBSAN_ENV) ctest -j $(JOBS) --output-on-failure

# The threaded tests under ThreadSanitizer.
check-tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZU_SANITIZE=thread -DZU_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	@cd build-tsan && QT_QPA_PLATFORM=offscreen TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp \
	  ctest -j $(JOBS) --output-on-failure -R '$(TSAN_TESTS)'

# Every fuzz target for FUZZ_SECONDS (or FUZZ_RUNS executions) each, starting from its seeds in tests/fuzz/corpus.
fuzz: deps
	$(call install_missing,$(FUZZ_PACKAGES))
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZU_BUILD_FUZZ=ON \
	  -DZU_BUILD_TESTS=OFF -DZU_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzz-targets
	@cd build-fuzz && for target in bin/*Fuzz; do \
	  name=$$(basename $$target); mkdir -p corpus/$$name; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 $(UBSAN_ENV) $$target -max_total_time=$(FUZZ_SECONDS) -runs=$(FUZZ_RUNS) -timeout=10 \
	    -rss_limit_mb=4096 -print_final_stats=1 corpus/$$name ../tests/fuzz/corpus/$$name > $$name.log 2>&1; \
	  status=$$?; grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec)|ERROR|SUMMARY' $$name.log; \
	  if [ $$status -ne 0 ]; then echo "$$name failed: build-fuzz/$$name.log"; exit 1; fi; done

clean:
	@rm -rf $(BUILD)
