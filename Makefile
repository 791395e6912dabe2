# Thin wrapper over the CMake presets. `make run` and `make test` install what they need first.
.PHONY: deps run build install test unit fuzz bench tsan clean

PREFIX ?= /usr/local

deps:
	@./scripts/install-deps.sh

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release --target vantiro-app vantiro vantiro-gate

# Installs vantiro-app, vantiro and vantiro-gate into $(DESTDIR)$(PREFIX)/bin.
install: build
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)" --component Unspecified

run: build
	./build/release/vantiro-app

# What CI runs: warnings as errors, every test under ASan and UBSan, then a short fuzzing pass.
test: deps unit fuzz

unit:
	cmake --preset ci >/dev/null
	cmake --build --preset ci
	ctest --preset ci

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	./scripts/fuzz-smoke.sh build/fuzz/fuzz

bench: deps
	cmake --preset release >/dev/null
	cmake --build --preset release
	./scripts/run-benchmarks.sh

tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan
	ctest --preset tsan

clean:
	rm -rf build
