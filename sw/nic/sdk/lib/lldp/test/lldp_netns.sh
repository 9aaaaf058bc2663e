#!/bin/sh
# Two network namespaces joined by a veth pair, each end with its own LLDP
# daemon (control socket of its own, one-second transmit interval):
#   lldp_netns.sh up DIR     makes them, DIR receiving the sockets and an
#                            lldpcli wrapper per end (DIR/lldpcli-card,
#                            DIR/lldpcli-peer)
#   lldp_netns.sh down DIR   removes them
# The namespaces and links are named after DIR's last component, so that
# runs side by side do not meet.
set -eu

action=$1
dir=$2
tag=$(basename "$dir" | tr -c 'a-zA-Z0-9\n' '_' | tail -c 9)
card_ns="lldpc_$tag"
peer_ns="lldpp_$tag"

down() {
    for ns in "$card_ns" "$peer_ns"; do
        if [ -f "$dir/$ns.pid" ]; then
            pid=$(cat "$dir/$ns.pid")
            kill "$pid" 2>/dev/null || true
            i=0
            while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do
                i=$((i + 1))
                sleep 0.1
            done
            rm -f "$dir/$ns.pid"
        fi
        ip netns del "$ns" 2>/dev/null || true
    done
}

# The daemon of one end, with the system name and description the tests
# look for.
daemon() {
    ns=$1
    name=$2
    sock="$dir/$ns.sock"
    : > "$dir/empty.conf"
    ip netns exec "$ns" lldpd -d -u "$sock" -O "$dir/empty.conf" -I eth0 \
        -S "$name description" > "$dir/$ns.log" 2>&1 &
    echo $! > "$dir/$ns.pid"
    printf '#!/bin/sh\nexec ip netns exec %s lldpcli -u %s "$@"\n' "$ns" "$sock" \
        > "$dir/lldpcli-$name"
    chmod +x "$dir/lldpcli-$name"
    i=0
    until [ -S "$sock" ]; do
        i=$((i + 1))
        [ $i -lt 100 ] || { echo "lldpd in $ns did not start" >&2; cat "$dir/$ns.log" >&2; exit 1; }
        sleep 0.1
    done
    "$dir/lldpcli-$name" configure system hostname "$name" > /dev/null
    "$dir/lldpcli-$name" configure lldp tx-interval 1 > /dev/null
}

case "$action" in
up)
    mkdir -p "$dir"
    # The daemons' unprivileged halves reach their sockets here.
    chmod 755 "$dir"
    down
    ip netns add "$card_ns"
    ip netns add "$peer_ns"
    ip link add "lc_$tag" netns "$card_ns" type veth peer name "lp_$tag" netns "$peer_ns"
    ip -n "$card_ns" link set "lc_$tag" name eth0
    ip -n "$peer_ns" link set "lp_$tag" name eth0
    ip -n "$card_ns" link set eth0 up
    ip -n "$peer_ns" link set eth0 up
    daemon "$card_ns" card
    daemon "$peer_ns" peer
    ;;
down)
    down
    ;;
*)
    echo "usage: $0 up|down DIR" >&2
    exit 2
    ;;
esac
