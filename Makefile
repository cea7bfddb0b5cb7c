# The two commands of the README. Both install what they need first.
BUILD_DIR ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# More ctest arguments for `make test` (`CTEST_ARGS="-LE badlink"` leaves out the bad-link tests).
CTEST_ARGS ?=

.PHONY: deps configure build demo test clean

deps:
	tools/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The main job: the client's update screen against the demo's server content, then the game. Each
# run starts from a new data folder, so the download is seen every time; the pictures show it. The
# game panel's Close button, at 540,1380 on the 1080x1920 screen, is clicked in frame 130 (the game
# quits by itself about three seconds after it started).
demo: build
	rm -rf $(BUILD_DIR)/demo-data
	$(BUILD_DIR)/bin/quillmere demo --package $(BUILD_DIR)/package --data $(BUILD_DIR)/demo-data --cdn $(BUILD_DIR)/cdn \
	  --update-picture $(BUILD_DIR)/demo-update.png --game-picture $(BUILD_DIR)/demo-game.png --click 540,1380@130

# Every test, through ctest. A test whose tool is missing fails (QUILLMERE_ALLOW_SKIP=nginx skips
# those tests instead, and says so); finding no tests at all is a failure too.
test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j $(JOBS) $(CTEST_ARGS)
	@if [ -n "$$QUILLMERE_ALLOW_SKIP" ]; then \
	  echo "make test: QUILLMERE_ALLOW_SKIP=$$QUILLMERE_ALLOW_SKIP: tests whose tool is missing were skipped, not run (marked Skipped above)"; \
	fi

clean:
	rm -rf $(BUILD_DIR)
