#!/bin/sh
# A card end and a peer end in two network namespaces, joined by one veth
# pair for each of the card's interfaces, with an LLDP daemon on each end
# (its own control socket, a one-second transmit interval):
#   lldp_netns.sh up DIR [IFNAME...]  makes them: the card end's interfaces
#                                     are IFNAME... (eth0 if none given),
#                                     their peers p0, p1, ...; DIR receives
#                                     the sockets and an lldpcli wrapper per
#                                     end (DIR/lldpcli-card, DIR/lldpcli-peer);
#                                     lldpcli commands already in DIR/card.conf
#                                     or DIR/peer.conf are that end's start-up
#                                     configuration
#   lldp_netns.sh down DIR            removes them
# Names are made from DIR's last component, so that runs side by side do
# not meet.
set -eu

action=$1
dir=$2
shift 2
card_ifs=${*:-eth0}
tag=$(basename "$dir" | tr -c 'a-zA-Z0-9\n' '_' | tail -c 9)
card_ns="lldpc_$tag"
peer_ns="lldpp_$tag"

down() {
    for side in card peer; do
        if [ -f "$dir/$side.pid" ]; then
            pid=$(cat "$dir/$side.pid")
            kill "$pid" 2>/dev/null || true
            i=0
            while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do
                i=$((i + 1))
                sleep 0.1
            done
            rm -f "$dir/$side.pid"
        fi
    done
    ip netns del "$card_ns" 2>/dev/null || true
    ip netns del "$peer_ns" 2>/dev/null || true
}

# side ns interfaces: the daemon of one end and its client wrapper.
daemon() {
    side=$1
    ns=$2
    ifs=$3
    sock="$dir/$side.sock"
    # The daemon sends nothing before its start-up configuration is in:
    # a neighbour never hears the defaults (a 30-second interval, the
    # machine's own name).
    echo "configure lldp tx-interval 1" >> "$dir/$side.conf"
    ip netns exec "$ns" lldpd -d -u "$sock" -O "$dir/$side.conf" -I "$ifs" \
        > "$dir/$side.log" 2>&1 &
    echo $! > "$dir/$side.pid"
    printf '#!/bin/sh\nexec ip netns exec %s lldpcli -u %s "$@"\n' "$ns" "$sock" \
        > "$dir/lldpcli-$side"
    chmod +x "$dir/lldpcli-$side"
    i=0
    until [ -S "$sock" ]; do
        i=$((i + 1))
        if [ $i -ge 100 ]; then
            echo "lldpd in $ns did not start" >&2
            cat "$dir/$side.log" >&2
            exit 1
        fi
        sleep 0.1
    done
}

case "$action" in
up)
    mkdir -p "$dir"
    # The daemons' unprivileged halves reach their sockets here.
    chmod 755 "$dir"
    down
    ip netns add "$card_ns"
    ip netns add "$peer_ns"
    n=0
    peer_ifs=""
    for ifname in $card_ifs; do
        peer="p$n"
        ip link add "c${n}_$tag" netns "$card_ns" type veth peer name "p${n}_$tag" netns "$peer_ns"
        ip -n "$card_ns" link set "c${n}_$tag" name "$ifname" up
        ip -n "$peer_ns" link set "p${n}_$tag" name "$peer" up
        peer_ifs="$peer_ifs${peer_ifs:+,}$peer"
        n=$((n + 1))
    done
    daemon card "$card_ns" "$(echo $card_ifs | tr ' ' ',')"
    daemon peer "$peer_ns" "$peer_ifs"
    ;;
down)
    down
    ;;
*)
    echo "usage: $0 up|down DIR [IFNAME...]" >&2
    exit 2
    ;;
esac
