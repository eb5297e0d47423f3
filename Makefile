# One entry point for a new user: every target installs what is missing first.
JOBS ?= $(shell nproc)
# Most tests wait on sockets, child programs and time-outs rather than compute: the ASan run
# keeps two per processor going.
TEST_JOBS ?= $(shell echo $$(( 2 * $(JOBS) )))
BUILD_TEST := build
BUILD_REL := build-release
BUILD_FUZZ := build-fuzz
BUILD_TSAN := build-tsan
BUILD_MEMCHECK := build-memcheck
# Ninja for a new build folder (it keeps every core busy across targets); a folder configured
# earlier keeps the generator it was made with.
generator = $(if $(wildcard $(1)/CMakeCache.txt),,-G Ninja)

.PHONY: deps test demo demo-gige tour bench fuzz clean

deps:
	bash scripts/install-deps.sh

# Installs, builds under AddressSanitizer and UndefinedBehaviorSanitizer, runs every test,
# runs the programs checked by valgrind's memory checker (built without sanitizers),
# builds the concurrency stress tests under ThreadSanitizer and runs them there,
# then builds the fuzz targets with clang and runs each briefly over its seed corpus.
# The sanitizer builds keep line tables and function names (-g1): enough for every report's
# stack and for a backtrace, at a sixth less compile time than full debug information.
# The programs that valgrind's memory checker runs (tests labelled "memcheck") cannot be
# sanitized: a build without sanitizers of just them is made at the lowest priority while the
# sanitized tests run (they mostly wait), and they run after those.
SANITIZER_DEBUG := -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
test: deps
	cmake $(call generator,$(BUILD_TEST)) -S . -B $(BUILD_TEST) -DCMAKE_BUILD_TYPE=Debug -DWEK_SANITIZE=ON $(SANITIZER_DEBUG)
	cmake --build $(BUILD_TEST) -j $(JOBS)
	cmake $(call generator,$(BUILD_MEMCHECK)) -S . -B $(BUILD_MEMCHECK) -DCMAKE_BUILD_TYPE=Debug $(SANITIZER_DEBUG)
	nice -n 19 cmake --build $(BUILD_MEMCHECK) -j $(JOBS) --target campanel_exit_memcheck_tests \
	  > $(BUILD_MEMCHECK)/build.log 2>&1 & memcheck_build=$$!; \
	  (cd $(BUILD_TEST) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 300); tested=$$?; \
	  if ! wait $$memcheck_build; then cat $(BUILD_MEMCHECK)/build.log; exit 1; fi; exit $$tested
	cd $(BUILD_MEMCHECK) && ctest -L memcheck --output-on-failure -j $(JOBS) --timeout 300
	cmake $(call generator,$(BUILD_TSAN)) -S . -B $(BUILD_TSAN) -DCMAKE_BUILD_TYPE=Debug -DWEK_SANITIZE=thread $(SANITIZER_DEBUG)
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target wek_stress_tests
	cd $(BUILD_TSAN) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest -L stress --output-on-failure -j $(JOBS) --timeout 300
	JOBS=$(JOBS) bash scripts/run-fuzzers.sh $(BUILD_FUZZ) 10

# Installs, builds optimised and runs the demo program.
demo: deps
	cmake $(call generator,$(BUILD_REL)) -S . -B $(BUILD_REL) -DCMAKE_BUILD_TYPE=Release -DWEK_BUILD_TESTS=OFF
	cmake --build $(BUILD_REL) -j $(JOBS)
	bash scripts/run-demo.sh $(BUILD_REL)

# Emulated GigE cameras in network namespaces (as root) recorded and developed into a picture;
# prints where the picture is.
demo-gige: deps
	cmake $(call generator,$(BUILD_TEST)) -S . -B $(BUILD_TEST) -DCMAKE_BUILD_TYPE=Debug -DWEK_SANITIZE=ON
	cmake --build $(BUILD_TEST) -j $(JOBS) --target wek_gige_road
	bash scripts/demo-gige.sh $(BUILD_TEST)

# Every page of the camera settings dialog for every simulated camera profile, saved as PNG
# pictures into TOUR; PLATFORM names the Qt platform to show them on.
TOUR ?= $(BUILD_REL)/campanel-tour
PLATFORM ?= offscreen
tour: deps
	cmake $(call generator,$(BUILD_REL)) -S . -B $(BUILD_REL) -DCMAKE_BUILD_TYPE=Release -DWEK_BUILD_TESTS=OFF
	cmake --build $(BUILD_REL) -j $(JOBS) --target wek_campanel_tour
	$(BUILD_REL)/bin/wek_campanel_tour "$(TOUR)" -platform "$(PLATFORM)"

bench: deps
	cmake $(call generator,$(BUILD_REL)) -S . -B $(BUILD_REL) -DCMAKE_BUILD_TYPE=Release -DWEK_BUILD_TESTS=OFF -DWEK_BUILD_BENCH=ON
	cmake --build $(BUILD_REL) -j $(JOBS)
	bash scripts/run-benchmarks.sh $(BUILD_REL)

# Longer fuzzing by hand: make fuzz SECONDS=300
SECONDS ?= 60
fuzz: deps
	JOBS=$(JOBS) bash scripts/run-fuzzers.sh $(BUILD_FUZZ) $(SECONDS)

clean:
	rm -rf $(BUILD_TEST) $(BUILD_REL) $(BUILD_FUZZ) $(BUILD_TSAN) $(BUILD_MEMCHECK)
